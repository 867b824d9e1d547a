// The palette's controller: one search pass over the active sources at a time, the groups and rows built
// from their answers (groups.ts), the active row, the scope chips, the all-file-results overlay
// (overlay.ts), activation and the keyboard.
import { computed, reactive, watch } from 'vue'
import { activeScopeIds, readStoredFuzzy, readStoredScopes, toggledScopes, writeStoredFuzzy, writeStoredScopes } from './preferences'
import { paletteGroups, type PaletteGroup } from './groups'
import { createPaletteActivation } from './activation'
import { createPaletteOverlay } from './overlay'
import { unavailable, type PaletteItem, type PaletteSource, type PaletteSourceId, type PaletteSourceResult } from './types'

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

  const enabledSources = computed(() => options.sources().filter((s) => s.enabled()))
  const enabledIds = computed(() => enabledSources.value.map((s) => s.id))
  const activeIds = computed(() => activeScopeIds(enabledIds.value, state.stored))

  const { openOverlay, loadMore, closeOverlay } = createPaletteOverlay({
    state,
    filesSource: () => enabledSources.value.find((s) => s.viewAll && s.searchAll),
  })
  const { activateRow, activateItem, runStatusAction } = createPaletteActivation({ options, openOverlay, runPass })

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

  const groups = computed<PaletteGroup[]>(() => paletteGroups(enabledSources.value, state.results, activeIds.value, options.translate))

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
