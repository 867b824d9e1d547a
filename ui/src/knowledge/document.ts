// The document dialog's shared state and its pure parts: turning a document's Markdown into safe HTML
// with secret placeholders as chip slots, the title, and where a relative image lies on disk.
import DOMPurify from 'dompurify'
import { marked } from 'marked'

export { closeKnowledgeDoc, knowledgeDocState, openKnowledgeDoc } from './docState'

export interface KnowledgeChip {
  entry: string
  label: string
}

export interface RenderedDocument {
  html: string
  chips: KnowledgeChip[]
}

const PLACEHOLDER = /\[(?:REDACTED|vault):([A-Za-z0-9_-]+):([0-9a-f]{8})\]/g
const SLOT = /\uE000(\d+)\uE001/g

// Placeholders become private-use markers before Markdown sees them (so no Markdown rule splits them),
// and chip hosts after the sanitiser has run (so nothing in the document can forge one).
export function renderKnowledgeMarkdown(content: string): RenderedDocument {
  const chips: KnowledgeChip[] = []
  const index = new Map<string, number>()
  const marked_text = content.replace(PLACEHOLDER, (_match, label: string, hash: string) => {
    const entry = `[REDACTED:${label}:${hash}]`
    let at = index.get(entry)
    if (at === undefined) {
      at = chips.length
      index.set(entry, at)
      chips.push({ entry, label })
    }
    return `\uE000${at}\uE001`
  })
  const raw = marked.parse(marked_text, { async: false, gfm: true, breaks: true }) as string
  // Only the ticked and unticked boxes of task lists stay of all inputs.
  const dropInputs = (node: Node) => {
    if (node.nodeName.toLowerCase() !== 'input') return
    const input = node as Element
    const type = (input.getAttribute('type') ?? '').toLowerCase()
    if (type !== 'checkbox' || !input.hasAttribute('disabled')) input.parentNode?.removeChild(input)
  }
  DOMPurify.addHook('uponSanitizeElement', dropInputs)
  let clean: string
  try {
    clean = DOMPurify.sanitize(raw, {
      FORBID_TAGS: ['style', 'form', 'iframe'],
      // data-qfd-chip is ours: a document cannot place chip hosts of its own.
      FORBID_ATTR: ['style', 'onerror', 'onload', 'onclick', 'data-qfd-chip'],
    }) as string
  } finally {
    DOMPurify.removeHook('uponSanitizeElement')
  }
  const html = clean.replace(SLOT, (_m, digits: string) => `<span data-qfd-chip="${digits}"></span>`)
  return { html, chips }
}

const pieces = (text: string) => text.split(/[/\\]/)

export function knowledgeDocTitle(path: string): string {
  const parts = pieces(path)
  const last = parts[parts.length - 1] ?? ''
  return last.replace(/\.md$/i, '')
}

// The absolute path of an image the document names relative to itself, or null when it is not a plain
// relative path or would leave the knowledge root.
export function resolveKnowledgeImagePath(root: string | null | undefined, docPath: string, src: string): string | null {
  if (!root || !src) return null
  if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(src) || src.startsWith('/') || src.startsWith('\\')) return null
  const sep = root.includes('\\') ? '\\' : '/'
  const rootPieces = pieces(root).filter(Boolean)
  const docPieces = pieces(docPath)
  const working = [...rootPieces, ...docPieces.slice(0, -1)]
  for (const piece of pieces(src)) {
    if (piece === '' || piece === '.') continue
    if (piece === '..') {
      if (working.length <= rootPieces.length) return null
      working.pop()
      continue
    }
    working.push(piece)
  }
  if (working.length <= rootPieces.length) return null
  return root + sep + working.slice(rootPieces.length).join(sep)
}

// The dialog's text for a failed load, by the rejection's code.
export function knowledgeDocErrorKey(code: string): string {
  switch (code) {
    case 'doc_not_found':
      return 'knowledgeView.notFound'
    case 'doc_too_large':
      return 'knowledgeView.tooLarge'
    case 'invalid_path':
      return 'knowledgeView.invalidPath'
    case 'offline':
      return 'knowledgeView.offline'
    case 'insecure_url':
      return 'knowledgeView.insecureUrl'
    default:
      return 'knowledgeView.loadFailed'
  }
}
