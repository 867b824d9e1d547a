// The palette's groups: the rows of each active source in the display order (at most ROWS_PER_SOURCE, and
// a "view all" row where the source has one) with the status line of a source that is loading, is
// unavailable or has a hint. Row indexes run on across the groups.
import type { PaletteItem, PaletteSource, PaletteSourceId, PaletteSourceResult } from './types'

export const DISPLAY_ORDER: readonly PaletteSourceId[] = ['commands', 'projects', 'workgroups', 'tools', 'bookmarks', 'extensions', 'knowledge', 'files']
export const ROWS_PER_SOURCE = 8

export interface PaletteRow {
  index: number
  item: PaletteItem
  viewAll: boolean
}

export interface PaletteStatusLine {
  textKey: string
  actionLabelKey?: string
}

export interface PaletteGroup {
  source: PaletteSource
  rows: PaletteRow[]
  status: PaletteStatusLine | null
}

export function paletteGroups(
  enabled: readonly PaletteSource[],
  results: Partial<Record<PaletteSourceId, PaletteSourceResult>>,
  activeIds: readonly PaletteSourceId[],
  translate: (key: string) => string,
): PaletteGroup[] {
  const out: PaletteGroup[] = []
  let index = 0
  for (const id of DISPLAY_ORDER) {
    const source = enabled.find((s) => s.id === id)
    const result = results[id]
    if (!source || !result || !activeIds.includes(id)) continue
    const rows: PaletteRow[] = result.items.slice(0, ROWS_PER_SOURCE).map((item) => ({ index: index++, item, viewAll: false }))
    if (source.viewAll && result.status === 'ready' && result.items.length > 0) {
      const item: PaletteItem = {
        key: 'files:view-all',
        sourceId: source.id,
        type: 'file',
        icon: 'search',
        title: translate(source.viewAll.labelKey),
        activate: () => undefined,
      }
      rows.push({ index: index++, item, viewAll: true })
    }
    if (result.status === 'ready' && rows.length === 0) continue
    const action = source.unavailableAction && source.unavailableActionLabelKey ? { actionLabelKey: source.unavailableActionLabelKey } : {}
    let status: PaletteStatusLine | null = null
    if (result.status === 'loading' && rows.length === 0) status = { textKey: 'searchPalette.status.loading' }
    else if (result.status === 'unavailable') status = { textKey: source.unavailableKey, ...action }
    else if (result.hintKey) status = { textKey: result.hintKey, ...action }
    out.push({ source, rows, status })
  }
  return out
}
