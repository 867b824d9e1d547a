// The palette's controller: one search pass over the active sources at a time, the groups and rows built
// from their answers, the active row, the scope chips, the all-file-results overlay and the keyboard.
import { computed, reactive, watch } from 'vue'
import { activeScopeIds, readStoredFuzzy, readStoredScopes, toggledScopes, writeStoredFuzzy, writeStoredScopes } from './preferences'
import { unavailable, type PaletteItem, type PaletteSource, type PaletteSourceId, type PaletteSourceResult, type PaletteToast } from './types'

export const DISPLAY_ORDER: readonly PaletteSourceId[] = ['commands', 'projects', 'workgroups', 'tools', 'bookmarks', 'extensions', 'knowledge', 'files']
export const ROWS_PER_SOURCE = 8
export const OVERLAY_PAGE = 50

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

export interface PaletteChip {
  id: PaletteSourceId
  labelKey: string
  number: number
  active: boolean
}

export interface ControllerOptions {
  sources: () => readonly PaletteSource[]
  // Whether the palette is open: a closed palette searches nothing.
  isOpen: () => boolean
  translate: (key: string, params?: Record<string, unknown>) => string
  close: () => void
  toast: (message: string, kind: 'error' | 'info') => void
  // Escape outside the overlay: true when the key was used otherwise (cancelling dictation) and the palette
  // stays open.
  escape?: () => boolean
}

export type PaletteController = ReturnType<typeof createPaletteController>

export function createPaletteController(options: ControllerOptions) {
  const state = reactive({
    query: '',
    fuzzy: readStoredFuzzy(),
    stored: readStoredScopes(),
    results: {} as Partial<Record<PaletteSourceId, PaletteSourceResult>>,
    activeIndex: 0,
    overlay: { open: false, items: [] as PaletteItem[], total: 0, hasMore: false, loading: false, failed: false },
  })
  let pass = 0
  let overlayGeneration = 0

  const enabledSources = computed(() => options.sources().filter((s) => s.enabled()))
  const enabledIds = computed(() => enabledSources.value.map((s) => s.id))
  const activeIds = computed(() => activeScopeIds(enabledIds.value, state.stored))

  const chips = computed<PaletteChip[]>(() =>
    enabledSources.value.map((s, i) => ({ id: s.id, labelKey: s.labelKey, number: i + 1, active: activeIds.value.includes(s.id) })),
  )

  // Starts a pass; answers of older passes are dropped when they arrive. The promise is for tests. A closed
  // palette starts none: whatever changes while it is closed (commands, scopes) is searched when it opens.
  function runPass(): Promise<void> {
    if (!options.isOpen()) return Promise.resolve()
    const mine = ++pass
    const current = () => mine === pass && options.isOpen()
    const query = state.query
    const fuzzy = state.fuzzy
    const active = new Set(activeIds.value)
    const sources = enabledSources.value.filter((s) => active.has(s.id))
    const next: Partial<Record<PaletteSourceId, PaletteSourceResult>> = {}
    for (const s of sources) next[s.id] = { status: 'loading', items: [] }
    state.results = next
    return Promise.all(
      sources.map(async (s) => {
        let result: PaletteSourceResult | null
        try {
          result = await s.search(query, { fuzzy, current })
        } catch {
          result = unavailable()
        }
        if (result && mine === pass) state.results[s.id] = result
      }),
    ).then(() => undefined)
  }

  watch(
    () => activeIds.value.join(' '),
    () => void runPass(),
    { flush: 'sync' },
  )

  const groups = computed<PaletteGroup[]>(() => {
    const out: PaletteGroup[] = []
    let index = 0
    for (const id of DISPLAY_ORDER) {
      const source = enabledSources.value.find((s) => s.id === id)
      const result = state.results[id]
      if (!source || !result || !activeIds.value.includes(id)) continue
      const rows: PaletteRow[] = result.items.slice(0, ROWS_PER_SOURCE).map((item) => ({ index: index++, item, viewAll: false }))
      if (source.viewAll && result.status === 'ready' && result.items.length > 0) {
        const item: PaletteItem = {
          key: 'files:view-all',
          sourceId: source.id,
          type: 'file',
          icon: 'search',
          title: options.translate(source.viewAll.labelKey),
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
  })

  const rows = computed(() => groups.value.flatMap((g) => g.rows))

  // A shrinking list pulls the active row back to the last one.
  watch(
    () => rows.value.length,
    (n) => {
      if (state.activeIndex > n - 1) state.activeIndex = Math.max(0, n - 1)
    },
    { flush: 'sync' },
  )

  function setQuery(text: string): Promise<void> {
    state.query = text
    state.activeIndex = 0
    closeOverlay()
    return runPass()
  }

  function setFuzzy(on: boolean): Promise<void> {
    state.fuzzy = on
    writeStoredFuzzy(on)
    state.activeIndex = 0
    return runPass()
  }

  function toggleScope(id: PaletteSourceId): void {
    const next = toggledScopes(activeIds.value, id, enabledIds.value)
    writeStoredScopes(next)
    state.stored = next
  }

  function toggleChip(n: number): void {
    const chip = chips.value[n - 1]
    if (chip) toggleScope(chip.id)
  }

  function moveActive(delta: number): number {
    const n = rows.value.length
    if (n === 0) return 0
    state.activeIndex = (state.activeIndex + delta + n) % n
    return state.activeIndex
  }

  function showToast(toast: PaletteToast | void): void {
    if (toast && typeof toast === 'object' && toast.toastKey) options.toast(options.translate(toast.toastKey), toast.kind === 'error' ? 'error' : 'info')
  }

  async function activateRow(row: PaletteRow, ctrl: boolean): Promise<void> {
    if (row.viewAll) {
      void openOverlay()
      return
    }
    await activateItem(row.item, ctrl)
  }

  async function activateItem(item: PaletteItem, ctrl = false): Promise<void> {
    options.close()
    try {
      showToast(await item.activate({ ctrl }))
    } catch (e) {
      console.error('palette activation failed', e)
    }
  }

  async function runStatusAction(source: PaletteSource): Promise<void> {
    if (!source.unavailableAction) return
    if (!source.retainPanelOnStatusAction) options.close()
    try {
      await source.unavailableAction()
    } catch (e) {
      console.error('palette status action failed', e)
    }
    if (source.retainPanelOnStatusAction) await runPass()
  }

  const filesSource = () => enabledSources.value.find((s) => s.viewAll && s.searchAll)

  async function loadOverlayPage(offset: number, generation: number): Promise<void> {
    const source = filesSource()
    if (!source?.searchAll) return
    const o = state.overlay
    o.loading = true
    try {
      const page = await source.searchAll(state.query, { fuzzy: state.fuzzy }, offset, OVERLAY_PAGE)
      if (generation !== overlayGeneration) return
      // The search skips excluded folders after paging, so a later page may begin with rows already
      // shown: they are dropped, and a page that adds nothing ends the paging.
      const shown = new Set(offset === 0 ? [] : o.items.map((i) => i.key))
      const fresh = page.items.filter((i) => !shown.has(i.key) && (shown.add(i.key), true))
      o.items = offset === 0 ? fresh : [...o.items, ...fresh]
      o.total = page.totalCount
      o.hasMore = page.hasMore && (offset === 0 || fresh.length > 0)
    } catch {
      if (generation !== overlayGeneration) return
      o.failed = true
    } finally {
      if (generation === overlayGeneration) o.loading = false
    }
  }

  function openOverlay(): Promise<void> {
    if (!state.query.trim()) return Promise.resolve()
    const generation = ++overlayGeneration
    Object.assign(state.overlay, { open: true, items: [], total: 0, hasMore: false, loading: false, failed: false })
    return loadOverlayPage(0, generation)
  }

  function loadMore(): Promise<void> {
    const o = state.overlay
    if (!o.open || o.loading || !o.hasMore) return Promise.resolve()
    return loadOverlayPage(o.items.length, overlayGeneration)
  }

  function closeOverlay(): void {
    overlayGeneration++
    Object.assign(state.overlay, { open: false, items: [], total: 0, hasMore: false, loading: false, failed: false })
  }

  // Closing: the passes still running are stale, so sources still waiting to ask send nothing.
  function closed(): void {
    pass++
    closeOverlay()
  }

  // Opening: fresh preferences, first row, and a pass over the empty query.
  function opened(): Promise<void> {
    closeOverlay()
    state.stored = readStoredScopes()
    state.fuzzy = readStoredFuzzy()
    state.activeIndex = 0
    return setQuery('')
  }

  // Keys on the backdrop. Gives true when the key was the palette's (the caller stops and prevents it).
  function onKeyDown(event: KeyboardEvent): boolean {
    if (state.overlay.open) {
      if (event.key === 'Escape') {
        closeOverlay()
        return true
      }
      return event.key === 'Enter'
    }
    const digit = /^Digit([1-9])$/.exec(event.code)?.[1] ?? (/^[1-9]$/.test(event.key) ? event.key : null)
    if (event.altKey && !event.ctrlKey && !event.metaKey && digit) {
      toggleChip(Number(digit))
      return true
    }
    if (event.key === 'Escape') {
      if (!options.escape?.()) options.close()
      return true
    }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      moveActive(event.key === 'ArrowDown' ? 1 : -1)
      return true
    }
    if (event.key === 'Enter') {
      const row = rows.value[state.activeIndex]
      if (row) void activateRow(row, event.ctrlKey)
      return true
    }
    return false
  }

  return {
    state,
    chips,
    groups,
    rows,
    activeIds,
    runPass,
    setQuery,
    setFuzzy,
    toggleScope,
    toggleChip,
    moveActive,
    activateRow,
    activateItem,
    runStatusAction,
    openOverlay,
    loadMore,
    closeOverlay,
    opened,
    closed,
    onKeyDown,
  }
}
