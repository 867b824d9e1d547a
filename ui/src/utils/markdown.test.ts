import { describe, expect, it } from 'vitest'
import { renderMarkdown } from './markdown'

describe('renderMarkdown', () => {
  it('renders markdown and strips script and handlers', () => {
    const html = renderMarkdown('# Title\n\n<img src=x onerror="alert(1)"><script>alert(2)</script>[a](javascript:alert(3))')
    expect(html).toContain('<h1>Title</h1>')
    expect(html).not.toMatch(/onerror|<script|javascript:/)
  })
})
