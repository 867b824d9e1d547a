// Help articles become HTML through marked and the sanitizer, without style, forms, frames or handlers.
import DOMPurify from 'dompurify'
import { marked } from 'marked'

// An article names the page's own labels as {{catalog.key}}, so it always says what the page shows in the
// article's language and on this host. The label is put in as plain text.
const LABEL = /\{\{([A-Za-z0-9_.-]+)\}\}/g

export const articleLabelKeys = (markdown: string): string[] => [...markdown.matchAll(LABEL)].map((m) => m[1])

export function fillArticleLabels(markdown: string, label: (key: string) => string): string {
  return markdown.replace(LABEL, (_all, key: string) => label(key).replace(/[\\`*_[\]<>|~#&]/g, (c) => `\\${c}`))
}

export function renderArticle(markdown: string): string {
  if (!markdown) return ''
  const html = marked.parse(markdown, { async: false, gfm: true, breaks: false }) as string
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ['style', 'form', 'input', 'iframe'],
    FORBID_ATTR: ['style', 'onerror', 'onload', 'onclick'],
  })
}
