import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { setTransportForTests } from '../ipc/client'
import { createKnowledgeSearchSource, resetKnowledgeSearchForTests } from './knowledgeSearch'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { createPaletteController } from './controller'
import { searchCommands } from './commands'
import { createFilesSource } from './sources'
import { SEARCH_PALETTE_SCOPES_KEY } from './preferences'
import { PALETTE_SOURCE_IDS, ready, type PaletteItem, type PaletteSource, type PaletteSourceId, type PaletteSourceResult } from './types'

const item = (sourceId: PaletteSourceId, n: number, activate = vi.fn()): PaletteItem => ({
  key: `${sourceId}:${n}`,
  sourceId,
  type: 'file',
  title: `${sourceId} ${n}`,
  activate,
})

// Sources answering with `count` rows each for a non-empty query (commands answer every query).
function fakeSources(over: Partial<Record<PaletteSourceId, Partial<PaletteSource>>> = {}, count = 2): PaletteSource[] {
  return PALETTE_SOURCE_IDS.map((id) => ({
    id,
    labelKey: `searchPalette.scopes.${id}`,
    enabled: () => true,
    unavailableKey: `${id}.unavailable`,
    search: async (q: string) => ready(q.trim() || id === 'commands' ? Array.from({ length: count }, (_, i) => item(id, i)) : []),
    ...over[id],
  }))
}

function controllerOf(sources: PaletteSource[], isOpen = () => true) {
  const close = vi.fn()
  const toast = vi.fn()
  const c = createPaletteController({ sources: () => sources, isOpen, translate: (k) => `t(${k})`, close, toast })
  return { c, close, toast }
}

const key = (init: Partial<KeyboardEvent> & { key: string }) => new KeyboardEvent('keydown', init as KeyboardEventInit)

beforeEach(() => localStorage.clear())
afterEach(() => vi.useRealTimers())

describe('scopes', () => {
  it('ignores a stored list as a whole when it holds an unknown id or only disabled sources', () => {
    localStorage.setItem(SEARCH_PALETTE_SCOPES_KEY, JSON.stringify(['files', 'nope']))
    const all = fakeSources({ tools: { enabled: () => false } })
    expect(controllerOf(all).c.activeIds.value).toHaveLength(7)
    localStorage.setItem(SEARCH_PALETTE_SCOPES_KEY, JSON.stringify(['tools']))
    expect(controllerOf(all).c.activeIds.value).toHaveLength(7)
    localStorage.setItem(SEARCH_PALETTE_SCOPES_KEY, JSON.stringify(['files', 'commands', 'files']))
    expect(controllerOf(all).c.activeIds.value).toEqual(['files', 'commands'])
  })

  it('numbers chips over enabled sources only and toggles them with Alt+N', () => {
    const { c } = controllerOf(fakeSources({ tools: { enabled: () => false } }))
    expect(c.chips.value.map((x) => `${x.id}:${x.number}`)).toEqual([
      'commands:1',
      'files:2',
      'projects:3',
      'workgroups:4',
      'bookmarks:5',
      'knowledge:6',
      'extensions:7',
    ])
    expect(c.onKeyDown(key({ key: '6', code: 'Digit6', altKey: true }))).toBe(true)
    expect(c.activeIds.value).not.toContain('knowledge')
    expect(c.onKeyDown(key({ key: '8', code: 'Digit8', altKey: true }))).toBe(true)
    expect(c.activeIds.value).toHaveLength(6) // no chip 8: nothing changed
    expect(c.onKeyDown(key({ key: '1', code: 'Digit1', altKey: true, ctrlKey: true }))).toBe(false)
  })

  it('turning off the only active scope activates and stores every enabled one', () => {
    localStorage.setItem(SEARCH_PALETTE_SCOPES_KEY, JSON.stringify(['files']))
    const { c } = controllerOf(fakeSources())
    c.toggleScope('files')
    expect(c.activeIds.value).toEqual([...PALETTE_SOURCE_IDS])
    expect(JSON.parse(localStorage.getItem(SEARCH_PALETTE_SCOPES_KEY) ?? '')).toEqual([...PALETTE_SOURCE_IDS])
  })
})

describe('search passes', () => {
  it('shows only the first eight commands for an empty query and hides every empty source', async () => {
    const { c } = controllerOf(fakeSources({}, 10))
    await c.setQuery('')
    expect(c.groups.value.map((g) => g.source.id)).toEqual(['commands'])
    expect(c.rows.value.map((r) => r.item.key)).toEqual(Array.from({ length: 8 }, (_, i) => `commands:${i}`))
  })

  it('orders groups for display with files last, numbers rows across groups and adds the view-all row to files', async () => {
    const { c } = controllerOf(fakeSources({ files: { viewAll: { labelKey: 'searchPalette.viewAllFiles', overlay: true } } }, 1))
    await c.setQuery('x')
    expect(c.groups.value.map((g) => g.source.id)).toEqual(['commands', 'projects', 'workgroups', 'tools', 'bookmarks', 'extensions', 'knowledge', 'files'])
    const files = c.groups.value.at(-1)!
    expect(files.rows.map((r) => [r.index, r.item.key, r.viewAll])).toEqual([
      [7, 'files:0', false],
      [8, 'files:view-all', true],
    ])
    expect(files.rows[1].item.title).toBe('t(searchPalette.viewAllFiles)')
  })

  it('drops answers of an overtaken pass and treats a throwing source as unavailable', async () => {
    let release: (r: PaletteSourceResult) => void = () => {}
    const slow = new Promise<PaletteSourceResult>((resolve) => (release = resolve))
    const { c } = controllerOf(
      fakeSources({
        projects: { search: async (q) => (q === 'old' ? slow : ready([item('projects', 9)])) },
        workgroups: {
          search: async () => {
            throw new Error('boom')
          },
        },
      }),
    )
    const first = c.setQuery('old')
    expect(c.state.results.projects?.status).toBe('loading')
    await c.setQuery('new')
    release(ready([item('projects', 1)]))
    await first
    expect(c.state.results.projects?.items.map((i) => i.key)).toEqual(['projects:9'])
    const wg = c.groups.value.find((g) => g.source.id === 'workgroups')!
    expect(wg.status).toEqual({ textKey: 'workgroups.unavailable' })
  })

  it('offers a status action only when the source has both the action and its label', async () => {
    const action = vi.fn()
    const { c, close } = controllerOf(
      fakeSources({
        files: { search: async () => ({ status: 'unavailable', items: [] }), unavailableAction: action, unavailableActionLabelKey: 'open' },
        projects: { search: async () => ({ status: 'unavailable', items: [] }), unavailableAction: action },
        workgroups: {
          search: async () => ({ ...ready([item('workgroups', 0)]), hintKey: 'stale' }),
          unavailableAction: action,
          unavailableActionLabelKey: 'refresh',
          retainPanelOnStatusAction: true,
        },
      }),
    )
    await c.setQuery('q')
    const status = (id: string) => c.groups.value.find((g) => g.source.id === id)!.status
    expect(status('files')).toEqual({ textKey: 'files.unavailable', actionLabelKey: 'open' })
    expect(status('projects')).toEqual({ textKey: 'projects.unavailable' })
    expect(status('workgroups')).toEqual({ textKey: 'stale', actionLabelKey: 'refresh' })
    await c.runStatusAction(c.groups.value.find((g) => g.source.id === 'workgroups')!.source)
    expect(close).not.toHaveBeenCalled()
    await c.runStatusAction(c.groups.value.find((g) => g.source.id === 'files')!.source)
    expect(close).toHaveBeenCalledTimes(1)
    expect(action).toHaveBeenCalledTimes(2)
  })
})

describe('a closed palette', () => {
  afterEach(() => setTransportForTests(null))

  it('sends nothing to the file search or the knowledge service, whatever changes while it is closed', async () => {
    vi.useFakeTimers()
    resetKnowledgeSearchForTests()
    const { transport, log } = fakeTransport({
      discovery_search: () => ok({ totalCount: 0, offset: 0, hits: [] }),
      knowledge_service_search: () => ok({ hits: [], refs: [], total: 0, mode: null, index: null, root: null }),
    })
    setTransportForTests(transport)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
    const real: Partial<Record<PaletteSourceId, Partial<PaletteSource>>> = { files: createFilesSource(router), knowledge: createKnowledgeSearchSource() }
    let open = true
    const { c } = controllerOf(fakeSources(real), () => open)
    const sent = () => log.filter((l) => l.cmd === 'discovery_search' || l.cmd === 'knowledge_service_search').map((l) => l.cmd)

    await c.opened()
    const typed = c.setQuery('budget')
    await vi.advanceTimersByTimeAsync(200)
    await typed
    expect(sent()).toEqual(['discovery_search', 'knowledge_service_search'])

    // Closed: a new command list (every change of view), a scope change or a transcript start no pass.
    open = false
    c.closed()
    const whileClosed = [c.runPass(), c.setQuery('budget 2')]
    c.toggleScope('projects')
    await vi.advanceTimersByTimeAsync(1000)
    await Promise.all(whileClosed)
    expect(sent()).toHaveLength(2)

    // A pass still waiting to ask when the palette closes asks nothing.
    open = true
    await c.opened()
    const late = c.setQuery('late')
    open = false
    c.closed()
    await vi.advanceTimersByTimeAsync(1000)
    await late
    expect(sent()).toHaveLength(2)

    // Open again, it searches as before.
    open = true
    await c.opened()
    const again = c.setQuery('again')
    await vi.advanceTimersByTimeAsync(200)
    await again
    expect(sent()).toEqual(['discovery_search', 'knowledge_service_search', 'discovery_search', 'knowledge_service_search'])
  })
})

describe('rows and keys', () => {
  it('moves the active row with wrap-around and clamps it when the list shrinks', async () => {
    const { c } = controllerOf(fakeSources({}, 2))
    await c.setQuery('q')
    const n = c.rows.value.length
    c.onKeyDown(key({ key: 'ArrowUp' }))
    expect(c.state.activeIndex).toBe(n - 1)
    c.onKeyDown(key({ key: 'ArrowDown' }))
    expect(c.state.activeIndex).toBe(0)
    c.state.activeIndex = n - 1
    await c.setQuery('')
    expect(c.state.activeIndex).toBe(0)
    c.state.activeIndex = 1
    c.toggleScope('files') // the query is empty: only the commands' two rows remain
    await Promise.resolve()
    expect(c.state.activeIndex).toBeLessThanOrEqual(c.rows.value.length - 1)
  })

  it('passes ctrl to the row only for Ctrl+Enter, closes first and shows a returned toast', async () => {
    const activate = vi.fn(async () => ({ toastKey: 'searchPalette.openFailed', kind: 'error' as const }))
    const { c, close, toast } = controllerOf(fakeSources({ commands: { search: async () => ready([item('commands', 0, activate)]) } }))
    await c.setQuery('')
    c.onKeyDown(key({ key: 'Enter', ctrlKey: true }))
    await vi.waitFor(() => expect(toast).toHaveBeenCalled())
    expect(close).toHaveBeenCalled()
    expect(activate).toHaveBeenLastCalledWith({ ctrl: true })
    expect(toast).toHaveBeenLastCalledWith('t(searchPalette.openFailed)', 'error')
    await c.activateRow(c.rows.value[0], false)
    expect(activate).toHaveBeenLastCalledWith({ ctrl: false })
  })

  it('Escape closes the overlay first, then the palette', async () => {
    const searchAll = vi.fn(async () => ({ items: [], totalCount: 0, offset: 0, hasMore: false }))
    const { c, close } = controllerOf(fakeSources({ files: { viewAll: { labelKey: 'v', overlay: true }, searchAll } }))
    await c.setQuery('q')
    await c.openOverlay()
    expect(c.onKeyDown(key({ key: 'Enter' }))).toBe(true)
    expect(c.onKeyDown(key({ key: 'Escape' }))).toBe(true)
    expect(c.state.overlay.open).toBe(false)
    expect(close).not.toHaveBeenCalled()
    c.onKeyDown(key({ key: 'Escape' }))
    expect(close).toHaveBeenCalled()
  })
})

describe('all file results', () => {
  it('opens from the view-all row without closing, pages by 50 and closes on a query change', async () => {
    const total = 120
    const searchAll = vi.fn(async (_q: string, _o: unknown, offset: number, limit: number) => {
      const items = Array.from({ length: Math.min(limit, total - offset) }, (_, i) => item('files', offset + i))
      return { items, totalCount: total, offset, hasMore: offset + items.length < total }
    })
    const { c, close } = controllerOf(fakeSources({ files: { viewAll: { labelKey: 'v', overlay: true }, searchAll } }))
    await c.setQuery('report')
    const viewAll = c.rows.value.find((r) => r.viewAll)!
    await c.activateRow(viewAll, false)
    await vi.waitFor(() => expect(c.state.overlay.items).toHaveLength(50))
    expect(close).not.toHaveBeenCalled()
    await c.loadMore()
    await c.loadMore()
    expect(searchAll.mock.calls.map((call) => [call[2], call[3]])).toEqual([
      [0, 50],
      [50, 50],
      [100, 50],
    ])
    expect(c.state.overlay).toMatchObject({ total: 120, hasMore: false })
    expect(c.state.overlay.items).toHaveLength(120)
    await c.setQuery('report2')
    expect(c.state.overlay.open).toBe(false)
  })

  it('drops rows a later page repeats and stops paging when a page adds nothing', async () => {
    // Pages as the search gives them when excluded folders were dropped: each next offset repeats rows.
    const pages: Record<number, number[]> = { 0: [0, 1, 2], 3: [2, 3, 4] }
    const searchAll = vi.fn(async (_q: string, _o: unknown, offset: number) => ({
      items: (pages[offset] ?? []).map((n) => item('files', n)),
      totalCount: 10,
      offset,
      hasMore: true,
    }))
    const { c } = controllerOf(fakeSources({ files: { viewAll: { labelKey: 'v', overlay: true }, searchAll } }))
    await c.setQuery('q')
    await c.openOverlay()
    await c.loadMore()
    expect(c.state.overlay.items.map((i) => i.key)).toEqual(['files:0', 'files:1', 'files:2', 'files:3', 'files:4'])
    expect(c.state.overlay.hasMore).toBe(true)
    await c.loadMore()
    expect(searchAll.mock.calls.map((call) => call[2])).toEqual([0, 3, 5])
    expect(c.state.overlay.hasMore).toBe(false)
  })

  it('shows a failed page as failed and never opens for a blank query', async () => {
    const searchAll = vi.fn(async () => {
      throw new Error('down')
    })
    const { c } = controllerOf(fakeSources({ files: { viewAll: { labelKey: 'v', overlay: true }, searchAll } }))
    await c.setQuery('  ')
    await c.openOverlay()
    expect(c.state.overlay.open).toBe(false)
    await c.setQuery('q')
    await c.openOverlay()
    expect(c.state.overlay).toMatchObject({ open: true, failed: true, loading: false })
  })
})

describe('command search', () => {
  const cmd = (id: string, title: string, keywords: string[] = []) => ({ id, title, group: 'View' as const, keywords, run: () => {} })

  it('ranks by the better of title and title-plus-keywords, ties by title', () => {
    const list = [cmd('b', 'xaxb'), cmd('c', 'abd'), cmd('a', 'abc'), cmd('k', 'Settings', ['ab']), cmd('n', 'none')]
    expect(searchCommands(list, 'ab').map((c) => c.id)).toEqual(['a', 'c', 'k', 'b']) // "Settings ab" scores 52, "xaxb" 47
    expect(searchCommands(list, '').map((c) => c.id)).toEqual(['b', 'c', 'a', 'k', 'n'])
  })
})
