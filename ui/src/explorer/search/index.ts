// Two sources that replace a pane's rows: the in-folder search (the navigator's name search below the
// pane's folder, asked 250 ms after the last change of the text) and drill-through (the subfolders of a
// root flattened down to a depth into one list).
import { reactive } from 'vue'
import { toListedEntry, type PageEntry } from '../locations/pageListing'
import { navigatorDrillList, navigatorSearch } from '../../ipc/navigator'
import { getCachedSettingsValues, saveSettingsPatch } from '../../stores/settingsCache'
import { isGuideLocation, isInsideLocation } from '../../platform/locationRules'

export type Pane = 'primary' | 'secondary'

export const SEARCH_DELAY_MS = 250
export const DRILL_START_LIMIT = 2000
export const DRILL_MAX_LIMIT = 20000

export type SearchEntry = PageEntry

export interface FolderSearchResult {
  path: string
  query: string
  entries: SearchEntry[]
  truncated: boolean
}

export interface DrillState {
  enabled: boolean
  root: string
  depth: number
  limit: number
  entries: SearchEntry[]
  loading: boolean
  error: string | null
  truncated: boolean
  limitReached: boolean
  visited: number
  sourceDirCount: number
}

export const drillStartState = (): DrillState => ({
  enabled: false,
  root: '',
  depth: 0,
  limit: DRILL_START_LIMIT,
  entries: [],
  loading: false,
  error: null,
  truncated: false,
  limitReached: false,
  visited: 0,
  sourceDirCount: 0,
})

export const folderSearch = reactive({
  text: '',
  results: { primary: null, secondary: null } as Record<Pane, FolderSearchResult | null>,
  searching: { primary: false, secondary: false } as Record<Pane, boolean>,
})

export const drill = reactive<Record<Pane, DrillState>>({ primary: drillStartState(), secondary: drillStartState() })

// The page-wide show-hidden flag belongs to the explorer, which binds it here.
let showHiddenFlag: () => boolean = () => getCachedSettingsValues()?.['core.showHidden'] === true
export function bindShowHidden(read: () => boolean): void {
  showHiddenFlag = read
}

const timers: Record<Pane, ReturnType<typeof setTimeout> | null> = { primary: null, secondary: null }
const sequence: Record<Pane, number> = { primary: 0, secondary: 0 }

function cancelTimer(pane: Pane): void {
  const t = timers[pane]
  if (t) clearTimeout(t)
  timers[pane] = null
}

export function focusFolderSearch(): void {
  requestAnimationFrame(() => document.getElementById('navigator-folder-filter')?.focus())
}

export function clearFolderSearch(): void {
  folderSearch.text = ''
  for (const pane of ['primary', 'secondary'] as Pane[]) {
    cancelTimer(pane)
    folderSearch.results[pane] = null
    folderSearch.searching[pane] = false
    sequence[pane] += 1
  }
}

// Runs whenever the text or the pane's location changes.
export function searchInFolder(pane: Pane, location: string): void {
  const query = folderSearch.text.trim()
  cancelTimer(pane)
  if (!query || !location.trim() || isGuideLocation(location)) {
    folderSearch.results[pane] = null
    folderSearch.searching[pane] = false
    sequence[pane] += 1
    return
  }
  folderSearch.searching[pane] = true
  folderSearch.results[pane] = null
  // Numbered when scheduled, so an earlier search still under way cannot end this one's "searching".
  const mine = ++sequence[pane]
  timers[pane] = setTimeout(async () => {
    timers[pane] = null
    const r = await navigatorSearch(location, query, showHiddenFlag())
    if (mine !== sequence[pane]) return
    folderSearch.searching[pane] = false
    if (folderSearch.text.trim() !== query) return
    folderSearch.results[pane] = r.ok
      ? {
          path: location,
          query,
          entries: (r.value.entries ?? []).map((e) => toListedEntry(e as unknown as Record<string, unknown>, location)),
          truncated: r.value.truncated === true,
        }
      : { path: location, query, entries: [], truncated: false }
  }, SEARCH_DELAY_MS)
}

// ---- drill-through -----------------------------------------------------------------------------------

export function clampDrillDepth(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN
  if (!Number.isFinite(n)) return 2
  return Math.min(5, Math.max(1, Math.trunc(n)))
}

export const drillDepthSetting = () => clampDrillDepth(getCachedSettingsValues()?.['core.navigatorDrillDepth'])

async function listDrill(pane: Pane, root: string, depth: number, limit: number): Promise<void> {
  const state = drill[pane]
  if (!root.trim() || depth <= 0) {
    drillOff(pane)
    return
  }
  const capped = Math.min(DRILL_MAX_LIMIT, Math.max(1, Math.trunc(limit) || 1))
  state.loading = true
  state.error = null
  const r = await navigatorDrillList(root, depth, showHiddenFlag(), capped)
  // A pane turned off meanwhile stays off.
  if (!drill[pane].enabled) return
  if (r.ok) {
    const v = r.value
    Object.assign(drill[pane], {
      entries: (v.entries ?? []).map((e) => toListedEntry(e as unknown as Record<string, unknown>, v.path || root)),
      root: v.path || root,
      depth,
      limit: capped,
      truncated: v.truncated === true,
      limitReached: v.limitReached === true,
      visited: typeof v.visited === 'number' ? v.visited : 0,
      sourceDirCount: typeof v.sourceDirCount === 'number' ? v.sourceDirCount : 0,
      error: null,
    })
  } else {
    drill[pane].entries = []
    drill[pane].error = r.error
  }
  drill[pane].loading = false
}

export function enableDrill(pane: Pane, root: string, depth: number): Promise<void> {
  Object.assign(drill[pane], { enabled: true, root: root.trim(), depth, limit: DRILL_START_LIMIT })
  return listDrill(pane, root.trim(), depth, DRILL_START_LIMIT)
}

export function drillLoadMore(pane: Pane): Promise<void> {
  const s = drill[pane]
  if (!s.enabled || !s.root || s.depth <= 0 || s.limit >= DRILL_MAX_LIMIT) return Promise.resolve()
  return listDrill(pane, s.root, s.depth, Math.min(DRILL_MAX_LIMIT, s.limit * 2))
}

export function refreshDrill(pane: Pane): Promise<void> {
  const s = drill[pane]
  if (!s.enabled) return Promise.resolve()
  return listDrill(pane, s.root, s.depth, s.limit)
}

export function drillOff(pane: Pane): void {
  Object.assign(drill[pane], drillStartState())
}

export async function setDrillDepth(depth: number): Promise<void> {
  const next = clampDrillDepth(depth)
  if (next === drillDepthSetting()) return
  await saveSettingsPatch({ 'core.navigatorDrillDepth': next })
}

// A location inside the drill root (or the root itself) keeps drill-through on.
export const isWithinDrillRoot = (root: string, location: string) => isInsideLocation(location, root)

// Called by every navigation of a pane: drill-through goes off outside its root.
export function checkDrillForLocation(pane: Pane, location: string): void {
  const s = drill[pane]
  if (s.enabled && !isWithinDrillRoot(s.root, location)) drillOff(pane)
}

// Where new folders and files of the pane go.
export function writeTarget(pane: Pane, location: string): string {
  const s = drill[pane]
  return s.enabled && s.root ? s.root : location
}

// The rows a pane shows: search hits while there is search text, else drill entries, else the listing.
// The rows that replace a pane's listing, or null for the listing itself: search hits while there is
// search text (none while it runs), else drill entries.
export function paneRowOverride(pane: Pane): SearchEntry[] | null {
  if (folderSearch.text.trim()) {
    const result = folderSearch.results[pane]
    if (result) return result.entries
    return folderSearch.searching[pane] ? [] : null
  }
  if (drill[pane].enabled) return drill[pane].entries
  return null
}

export function paneRowSource<T>(pane: Pane, listing: T[]): (T | SearchEntry)[] {
  return paneRowOverride(pane) ?? listing
}

export function resetSearchForTests(): void {
  clearFolderSearch()
  drillOff('primary')
  drillOff('secondary')
  sequence.primary = 0
  sequence.secondary = 0
}
