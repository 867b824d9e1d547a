import { describe, expect, it } from 'vitest'
import { catalogs, LANGS, resolveLanguage } from '.'

type Tree = { [key: string]: string | Tree }

// Each flattened key -> its sorted {placeholders}.
function shape(tree: Tree, prefix = ''): Record<string, string[]> {
  const out: Record<string, string[]> = {}
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') out[path] = [...value.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()
    else Object.assign(out, shape(value, path))
  }
  return out
}

describe('catalogs', () => {
  it.each(LANGS)('%s has the same keys and placeholders as en', (lang) => {
    expect(shape(catalogs[lang] as Tree)).toEqual(shape(catalogs.en as Tree))
  })

  it('picks the language from the setting, then the web view, then English', () => {
    expect(resolveLanguage('de', ['fr-FR'])).toBe('de')
    expect(resolveLanguage('system', ['zh-TW', 'en'])).toBe('zh-TW')
    expect(resolveLanguage('system', ['zh-Hans-CN'])).toBe('zh-CN')
    expect(resolveLanguage('system', ['pt-BR', 'ja-JP'])).toBe('ja')
    expect(resolveLanguage('xx', ['pt'])).toBe('en')
  })
})
