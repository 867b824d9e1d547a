// Help articles become HTML through marked and the sanitizer, without style, forms, frames or handlers.
import DOMPurify from 'dompurify'
import { marked } from 'marked'

export function renderArticle(markdown: string): string {
  if (!markdown) return ''
  const html = marked.parse(markdown, { async: false, gfm: true, breaks: false }) as string
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ['style', 'form', 'input', 'iframe'],
    FORBID_ATTR: ['style', 'onerror', 'onload', 'onclick'],
  })
}
