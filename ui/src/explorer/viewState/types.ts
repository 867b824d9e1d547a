// Entry types: extensions, type keys and the type categories used by sorting, grouping and the filter.
export interface ViewEntry {
  name: string
  path: string
  kind: 'dir' | 'file' | string
  size: number
  modifiedMs: number | null
  relativePath?: string | null
}

export const FILE_CATEGORIES = ['image', 'video', 'audio', 'document', 'archive', 'code'] as const
export type FileCategory = (typeof FILE_CATEGORIES)[number]
export const FILTER_CATEGORIES = ['folder', 'image', 'video', 'audio', 'document', 'archive', 'code', 'other'] as const
export type FilterCategory = (typeof FILTER_CATEGORIES)[number]

const list = (text: string) => text.split(' ')

export const DEFAULT_CATEGORY_EXTENSIONS: Record<FileCategory, string[]> = {
  image: list('png jpg jpeg gif bmp webp svg ico tif tiff heic avif raw cr2 nef'),
  video: list('mp4 mkv avi mov wmv flv webm m4v mpg mpeg 3gp'),
  audio: list('mp3 wav flac aac ogg m4a wma aiff opus mid midi'),
  document: list('pdf doc docx xls xlsx ppt pptx txt md rtf odt ods odp csv epub'),
  archive: list('zip rar 7z tar gz bz2 xz tgz iso cab'),
  code: list('js mjs cjs ts tsx jsx py java c h cpp hpp cs go rs rb php sh bat ps1 html css json xml yml yaml toml sql lua kt swift vue'),
}

export function categoryLabelKey(key: string): string {
  const known = (FILTER_CATEGORIES as readonly string[]).includes(key)
  const name = known ? key : 'other'
  return 'navigator.typeCat' + name[0].toUpperCase() + name.slice(1)
}

export function extensionOf(name: string): string | null {
  let n = name
  while (n.endsWith('/') || n.endsWith('\\')) n = n.slice(0, -1)
  const dot = n.lastIndexOf('.')
  if (dot <= 0 || dot === n.length - 1) return null
  return n.slice(dot + 1).toLowerCase()
}

export const isDir = (e: { kind: string }) => e.kind === 'dir'

export function typeKeyOf(e: ViewEntry): string {
  if (isDir(e)) return 'dir'
  const ext = extensionOf(e.name)
  if (ext === 'lnk') return 'shortcut'
  return ext ? 'file:' + ext : 'file'
}

// The category lists in effect: defaults overridden by `core.typeCategoryExtensions`.
let categoryLists: Record<FileCategory, string[]> = { ...DEFAULT_CATEGORY_EXTENSIONS }
let extensionIndex: Map<string, FileCategory> | null = null

// Extensions from text the user typed: separated by blanks, commas or semicolons, lower-cased, without a
// leading dot, each once.
export function parseExtensionList(text: string): string[] {
  const out: string[] = []
  for (const part of text.split(/[\s,;]+/)) {
    const ext = part.trim().toLowerCase().replace(/^\.+/, '')
    if (ext && !out.includes(ext)) out.push(ext)
  }
  return out
}

// The stored overrides: the JSON text of an object (or the object), "" when nothing is overridden.
// Categories come in category order; members outside the six are not overrides.
export function parseCategoryOverrides(value: unknown): Partial<Record<FileCategory, string[]>> {
  let record: unknown = value
  if (typeof value === 'string') {
    try {
      record = value.trim() ? JSON.parse(value) : null
    } catch {
      record = null
    }
  }
  const out: Partial<Record<FileCategory, string[]>> = {}
  if (!record || typeof record !== 'object' || Array.isArray(record)) return out
  for (const cat of FILE_CATEGORIES) {
    const items = (record as Record<string, unknown>)[cat]
    if (!Array.isArray(items)) continue
    const parsed = parseExtensionList(items.map((x) => (typeof x === 'string' ? x : '')).join(' '))
    if (parsed.length) out[cat] = parsed
  }
  return out
}

export function applyCategoryOverrides(value: unknown): void {
  const overrides = parseCategoryOverrides(value)
  categoryLists = { ...DEFAULT_CATEGORY_EXTENSIONS, ...overrides }
  extensionIndex = null
}

export const categoryExtensions = (cat: FileCategory) => categoryLists[cat]

export function categoryOfExtension(ext: string | null): FileCategory | 'other' {
  if (!ext) return 'other'
  if (!extensionIndex) {
    extensionIndex = new Map()
    for (const cat of FILE_CATEGORIES) for (const e of categoryLists[cat]) if (!extensionIndex.has(e)) extensionIndex.set(e, cat)
  }
  return extensionIndex.get(ext) ?? 'other'
}

export const categoryOfEntry = (e: ViewEntry): FilterCategory => (isDir(e) ? 'folder' : categoryOfExtension(extensionOf(e.name)))
