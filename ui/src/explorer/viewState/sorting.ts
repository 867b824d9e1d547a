// The list's sort comparator; the result is cached on the input list and the sort key.
import { typeKeyOf, isDir, type ViewEntry } from './types'
import { pageCollator, pageLocale } from '../../i18n/pageLocale'

export type SortColumn = 'name' | 'size' | 'modified' | 'type'
export type Direction = 'asc' | 'desc'

// Names compare in the interface language, ignoring case and accents.
export const baseCollator = () => pageCollator('base')

export function compareEntries(a: ViewEntry, b: ViewEntry, column: SortColumn, direction: Direction): number {
  const da = isDir(a)
  const db = isDir(b)
  if (da !== db) return da ? -1 : 1
  const dir = direction === 'desc' ? -1 : 1
  if (column === 'size' && a.size !== b.size) return (a.size - b.size) * dir
  if (column === 'modified') {
    const diff = (a.modifiedMs ?? 0) - (b.modifiedMs ?? 0)
    if (diff !== 0) return diff * dir
  }
  if (column === 'type') {
    const c = baseCollator().compare(typeKeyOf(a), typeKeyOf(b))
    if (c !== 0) return c * dir
  }
  return baseCollator().compare(a.relativePath ?? a.name, b.relativePath ?? b.name) * dir
}

let lastInput: readonly ViewEntry[] | null = null
let lastColumn: SortColumn | null = null
let lastDirection: Direction | null = null
let lastOutput: ViewEntry[] = []
let lastLocale = ''

export function sortEntries<T extends ViewEntry>(entries: readonly T[], column: SortColumn, direction: Direction): T[] {
  if (entries === lastInput && column === lastColumn && direction === lastDirection && pageLocale() === lastLocale) return lastOutput as T[]
  const started = typeof performance !== 'undefined' ? performance.now() : 0
  // Array.prototype.sort is stable, so equal names keep their input order.
  const out = [...entries].sort((a, b) => compareEntries(a, b, column, direction))
  if (perfProbeOn()) {
    const ms = (typeof performance !== 'undefined' ? performance.now() : 0) - started
    console.info(`[QFD_perf] list_sort ${ms.toFixed(1)}ms n=${entries.length} col=${column}`)
  }
  lastInput = entries
  lastColumn = column
  lastDirection = direction
  lastLocale = pageLocale()
  lastOutput = out
  return out
}

export function dropSortCache(): void {
  lastInput = null
  lastColumn = null
  lastDirection = null
  lastOutput = []
}

function perfProbeOn(): boolean {
  try {
    return typeof localStorage !== 'undefined' && localStorage.getItem('qfd.perfProbe') === '1'
  } catch {
    return false
  }
}
