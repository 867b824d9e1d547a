// Category ↔ extension lists of the explorer's type filter, and the stored overrides of
// `core.typeCategoryExtensions` (the JSON text of an object, or "" when nothing is overridden).
import { reactive } from 'vue'

export const TYPE_FILTER_CATEGORIES = ['image', 'video', 'audio', 'document', 'archive', 'code'] as const
export type TypeCategory = (typeof TYPE_FILTER_CATEGORIES)[number]

export const CATEGORY_LABEL_KEYS: Record<TypeCategory, string> = {
  image: 'navigator.typeCatImage',
  video: 'navigator.typeCatVideo',
  audio: 'navigator.typeCatAudio',
  document: 'navigator.typeCatDocument',
  archive: 'navigator.typeCatArchive',
  code: 'navigator.typeCatCode',
}

const words = (s: string) => s.split(' ')
export const BUILTIN_CATEGORY_EXTENSIONS: Readonly<Record<TypeCategory, readonly string[]>> = {
  image: words('png jpg jpeg gif bmp webp svg ico tif tiff heic avif raw cr2 nef'),
  video: words('mp4 mkv avi mov wmv flv webm m4v mpg mpeg 3gp'),
  audio: words('mp3 wav flac aac ogg m4a wma aiff opus mid midi'),
  document: words('pdf doc docx xls xlsx ppt pptx txt md rtf odt ods odp csv epub'),
  archive: words('zip rar 7z tar gz bz2 xz tgz iso cab'),
  code: words('js mjs cjs ts tsx jsx py java c h cpp hpp cs go rs rb php sh bat ps1 html css json xml yml yaml toml sql lua kt swift vue'),
}

export function parseExtensionList(text: string): string[] {
  const out: string[] = []
  for (const part of text.split(/[\s,;]+/)) {
    const ext = part.trim().toLowerCase().replace(/^\.+/, '')
    if (ext && !out.includes(ext)) out.push(ext)
  }
  return out
}

export type CategoryOverrides = Partial<Record<TypeCategory, string[]>>

// Categories come in category order; members outside the six are not overrides.
export function parseCategoryOverrides(value: unknown): CategoryOverrides {
  let source: unknown = value
  if (typeof value === 'string') {
    const text = value.trim()
    if (!text) return {}
    try {
      source = JSON.parse(text)
    } catch {
      return {}
    }
  }
  const out: CategoryOverrides = {}
  if (!source || typeof source !== 'object' || Array.isArray(source)) return out
  for (const category of TYPE_FILTER_CATEGORIES) {
    const list = (source as Record<string, unknown>)[category]
    if (!Array.isArray(list)) continue
    const parsed = parseExtensionList(list.map((x) => (typeof x === 'string' ? x : '')).join(' '))
    if (parsed.length > 0) out[category] = parsed
  }
  return out
}

// Sets (or with an empty list removes) one category; answers the text to store.
export function setCategoryOverride(current: unknown, category: TypeCategory, list: string[] | null): string {
  const overrides = parseCategoryOverrides(current)
  if (list && list.length > 0) overrides[category] = list
  else delete overrides[category]
  return Object.keys(overrides).length > 0 ? JSON.stringify(overrides) : ''
}

// The lists the type filter uses now: built-in, replaced per category by the overrides last applied.
export const effectiveCategoryExtensions = reactive<Record<TypeCategory, string[]>>(
  Object.fromEntries(TYPE_FILTER_CATEGORIES.map((c) => [c, [...BUILTIN_CATEGORY_EXTENSIONS[c]]])) as Record<TypeCategory, string[]>,
)

export const categoryExtensions = (category: TypeCategory): string[] => effectiveCategoryExtensions[category]

export function applyCategoryOverrides(values: Record<string, unknown>): void {
  const overrides = parseCategoryOverrides(values['core.typeCategoryExtensions'])
  for (const category of TYPE_FILTER_CATEGORIES)
    effectiveCategoryExtensions[category] = [...(overrides[category] ?? BUILTIN_CATEGORY_EXTENSIONS[category])]
}
