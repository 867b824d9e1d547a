// The type filter: selected categories and, within them, selected extensions.
import { categoryOfEntry, categoryOfExtension, extensionOf, FILTER_CATEGORIES, isDir, type FilterCategory, type ViewEntry } from './types'

export interface TypeFilter {
  categories: readonly FilterCategory[]
  extensions: readonly string[]
}

export function normalizeTypeFilter(categories: readonly string[], extensions: readonly string[]): { categories: FilterCategory[]; extensions: string[] } {
  const cats = FILTER_CATEGORIES.filter((c) => categories.includes(c))
  const exts: string[] = []
  for (const raw of extensions) {
    const ext = String(raw).trim().toLowerCase()
    if (!ext || exts.includes(ext)) continue
    if (cats.includes(categoryOfExtension(ext))) exts.push(ext)
  }
  return { categories: cats, extensions: exts }
}

export const typeFilterActive = (f: TypeFilter) => f.categories.length > 0

export function passesTypeFilter(e: ViewEntry, f: TypeFilter): boolean {
  if (!typeFilterActive(f)) return true
  if (isDir(e)) return f.categories.includes('folder')
  const cat = categoryOfEntry(e)
  if (!f.categories.includes(cat)) return false
  const own = f.extensions.filter((x) => categoryOfExtension(x) === cat)
  if (!own.length) return true
  const ext = extensionOf(e.name)
  return ext != null && own.includes(ext)
}

export function filterEntries<T extends ViewEntry>(entries: readonly T[], f: TypeFilter): readonly T[] {
  return typeFilterActive(f) ? entries.filter((e) => passesTypeFilter(e, f)) : entries
}

export interface TypeFacet {
  key: FilterCategory
  count: number
  extensions: { ext: string; count: number }[]
}

export function typeFacets(entries: readonly ViewEntry[]): TypeFacet[] {
  const counts = new Map<FilterCategory, { count: number; exts: Map<string, number> }>()
  for (const e of entries) {
    const cat = categoryOfEntry(e)
    let c = counts.get(cat)
    if (!c) counts.set(cat, (c = { count: 0, exts: new Map() }))
    c.count++
    if (!isDir(e)) {
      const ext = extensionOf(e.name)
      if (ext) c.exts.set(ext, (c.exts.get(ext) ?? 0) + 1)
    }
  }
  const out: TypeFacet[] = []
  for (const key of FILTER_CATEGORIES) {
    const c = counts.get(key)
    if (!c) continue
    const extensions = [...c.exts.entries()]
      .map(([ext, count]) => ({ ext, count }))
      .sort((a, b) => b.count - a.count || (a.ext < b.ext ? -1 : a.ext > b.ext ? 1 : 0))
    out.push({ key, count: c.count, extensions })
  }
  return out
}
