// Date texts and selection sizes of the panes.
import { pageLocale } from '../../i18n/pageLocale'

export function formatDateTime(ms: unknown, locale: string = pageLocale()): string | null {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return null
  const date = new Date(ms)
  if (Number.isNaN(date.getTime())) return null
  return date.toLocaleString(locale)
}

export interface SizedEntry {
  path: string
  kind: string
  size?: number | null
}

// Summed size of the selected files among the rows (folders count nothing); null when none is listed.
export function selectionSize(paths: readonly string[], entries: readonly SizedEntry[], keyOf: (p: string) => string): number | null {
  const byKey = new Map(entries.map((e) => [keyOf(e.path), e]))
  let listed = false
  let total = 0
  for (const p of paths) {
    const e = byKey.get(keyOf(p))
    if (!e) continue
    listed = true
    if (e.kind !== 'dir' && typeof e.size === 'number' && Number.isFinite(e.size)) total += e.size
  }
  return listed ? total : null
}
