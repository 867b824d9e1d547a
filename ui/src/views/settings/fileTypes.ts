// The stored overrides of `core.typeCategoryExtensions` (the JSON text of an object, or "" when nothing
// is overridden) as the file-types panel edits them; the lists themselves are the explorer's.
import {
  DEFAULT_CATEGORY_EXTENSIONS,
  applyCategoryOverrides as applyToExplorer,
  parseCategoryOverrides,
  type FileCategory,
} from '../../explorer/viewState/types'

// The explorer's list rules, also reachable from here for the settings rules' tests.
export { categoryExtensions, parseCategoryOverrides, parseExtensionList } from '../../explorer/viewState/types'

// Sets (or with an empty list removes) one category; answers the text to store.
export function setCategoryOverride(current: unknown, category: FileCategory, list: string[] | null): string {
  const overrides = parseCategoryOverrides(current)
  if (list && list.length > 0) overrides[category] = list
  else delete overrides[category]
  return Object.keys(overrides).length > 0 ? JSON.stringify(overrides) : ''
}

// Applies the stored overrides of a settings document to the explorer's type filter.
export function applyCategoryOverrides(values: Record<string, unknown>): void {
  applyToExplorer(values['core.typeCategoryExtensions'])
}

// A row's hint: the first few built-in extensions of its own category.
export const categoryExamples = (category: FileCategory): string => DEFAULT_CATEGORY_EXTENSIONS[category].slice(0, 3).join(', ')
