// Category ↔ extension lists of the explorer's type filter, and the stored overrides of
// `core.typeCategoryExtensions` (the JSON text of an object, or "" when nothing is overridden).
import { reactive } from 'vue'
import {
  applyCategoryOverrides as applyToExplorer,
  categoryExtensions as explorerCategoryExtensions,
  DEFAULT_CATEGORY_EXTENSIONS,
  FILE_CATEGORIES,
  parseCategoryOverrides,
  parseExtensionList,
  type FileCategory,
} from '../../explorer/viewState/types'

export const TYPE_FILTER_CATEGORIES = FILE_CATEGORIES
export type TypeCategory = FileCategory

export const CATEGORY_LABEL_KEYS: Record<TypeCategory, string> = {
  image: 'navigator.typeCatImage',
  video: 'navigator.typeCatVideo',
  audio: 'navigator.typeCatAudio',
  document: 'navigator.typeCatDocument',
  archive: 'navigator.typeCatArchive',
  code: 'navigator.typeCatCode',
}

export const BUILTIN_CATEGORY_EXTENSIONS: Readonly<Record<TypeCategory, readonly string[]>> = DEFAULT_CATEGORY_EXTENSIONS

export type CategoryOverrides = Partial<Record<TypeCategory, string[]>>

export { parseCategoryOverrides, parseExtensionList }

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

// Applies the stored overrides to the explorer's type filter as well, so a saved change takes effect there.
export function applyCategoryOverrides(values: Record<string, unknown>): void {
  applyToExplorer(values['core.typeCategoryExtensions'])
  for (const category of TYPE_FILTER_CATEGORIES) effectiveCategoryExtensions[category] = [...explorerCategoryExtensions(category)]
}
