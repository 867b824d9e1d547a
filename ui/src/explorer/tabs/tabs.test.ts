import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import type { UserWorkGroups, WorkGroupOpenState } from '../../ipc/workGroups'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import {
  LEGACY_PINNED_KEY,
  bindExplorerPort,
  closeTabGroup,
  closeGroup,
  liveOpenState,
  loadOpenStateOnce,
  moveGroup,
  moveTabGroup,
  normalizeOpenState,
  openLocationInState,
  resetTabsForTests,
  sendTabToWorkGroup,
  switchGroup,
  switchTabGroup,
  switchWorkGroup,
  tabCaption,
  tabForLocation,
  tabsState,
  togglePinnedTab,
  withoutPinnedGroup,
  type OpenState,
} from '.'

const tab = (path: string, id = `id-${path}`) => ({ ...tabForLocation(path), id })
const state = (paths: string[], current = 0): OpenState => ({
  tabGroups: paths.map((p) => [tab(p)]),
  currentTabGroupIndex: current,
  currentTabIndex: 0,
})
const paths = (s: OpenState) => s.tabGroups.map((g) => g[0].path)

describe('tab model', () => {
  it.each([
    ['/home/ana/Projects/', '/home/ana/Projects', 'Projects', 'directory'],
    ['/', '/', '/', 'directory'],
    ['qfd://guide/', 'qfd://guide', 'Guide', 'guide'],
    ['QFD://Recycle-Bin', 'qfd://recycle-bin', 'Recycle Bin', 'recycle'],
    ['zolt://', 'zolt://root', 'Providers', 'provider'],
    ['zolt://S3/My%20Bucket/', 'zolt://s3/My%20Bucket', 'My Bucket', 'provider'],
    ['C:/Users/Ana/', 'C:\\Users\\Ana', 'Ana', 'directory'],
  ])('a tab for %s', (location, path, name, type) => {
    expect(tabForLocation(location)).toMatchObject({ path, name, type })
  })

  // The fixed English captions stored for the guide, the trash and the provider root are said in the
  // interface language; a name the tab was given otherwise stays as it is.
  it.each([
    [{ id: 'a', name: 'Guide', path: 'qfd://guide', type: 'guide' }, 'guide.tabName'],
    [{ id: 'b', name: 'Recycle Bin', path: 'qfd://recycle-bin', type: 'recycle' }, 'recycleBin.tabName'],
    [{ id: 'c', name: 'Providers', path: 'zolt://root', type: 'provider' }, 'guide.providersRoot'],
    [{ id: 'd', name: '', path: 'qfd://guide', type: 'guide' }, 'guide.tabName'],
    [{ id: 'e', name: 'Guide', path: '/home/ana/Guide', type: 'directory' }, 'Guide'],
    [{ id: 'f', name: 'My Bucket', path: 'zolt://s3/My%20Bucket', type: 'provider' }, 'My Bucket'],
  ])('captions %j as %s', (tab, caption) => {
    expect(tabCaption(tab, (key) => key)).toBe(caption)
  })

  it('closes a group before the current one and keeps the same tab current', () => {
    const s = closeGroup(state(['/a', '/b', '/c', '/d'], 3), 1)
    expect(paths(s)).toEqual(['/a', '/c', '/d'])
    expect(s.currentTabGroupIndex).toBe(2)
    expect(closeGroup(state(['/a']), 0)).toEqual({ tabGroups: [], currentTabGroupIndex: 0, currentTabIndex: 0 })
  })

  it('moves a group with the current index following it, and the pinned group back to the front', () => {
    const s = moveGroup(state(['/a', '/b', '/c', '/d'], 1), 0, 3, '')
    expect(paths(s)).toEqual(['/b', '/c', '/d', '/a'])
    expect(s.currentTabGroupIndex).toBe(0)
    const pinned = moveGroup(state(['/p', '/b', '/c'], 2), 0, 2, 'id-/p')
    expect(paths(pinned)).toEqual(['/p', '/b', '/c'])
    expect(pinned.currentTabGroupIndex).toBe(2)
  })

  it('normalises a stored state: repeated and missing ids, missing names and types, bad indices', () => {
    const s = normalizeOpenState({
      tabGroups: [[{ id: 'x', path: '/srv/data/', name: 'data', type: 'directory' }], [], [{ id: 'x', path: '/srv/logs' }], 'junk'],
      currentTabGroupIndex: 2,
      currentTabIndex: -4,
    })
    expect(s.tabGroups).toHaveLength(2)
    const [first, second] = s.tabGroups.map((g) => g[0])
    expect(first).toMatchObject({ id: 'x', path: '/srv/data' })
    expect(second.id).not.toBe('x')
    expect(second.id).toMatch(/^tab-\d+-\d+$/)
    expect(second).toMatchObject({ name: 'logs', type: 'directory' })
    expect([s.currentTabGroupIndex, s.currentTabIndex]).toEqual([1, 0])
    expect(normalizeOpenState(null)).toEqual({ tabGroups: [], currentTabGroupIndex: 0, currentTabIndex: 0 })
  })

  it('ignores a jump to a tab that does not exist (Ctrl+5 with three tabs)', () => {
    const s = state(['/a', '/b', '/c'], 1)
    expect(switchGroup(s, 4)).toBe(s)
    expect(switchGroup(s, 2).currentTabGroupIndex).toBe(2)
  })

  it('focuses a tab already showing a location; POSIX paths keep their case', () => {
    const s = state(['/home/ana', '/srv'])
    expect(openLocationInState(s, '/home/ana/').currentTabGroupIndex).toBe(0)
    const other = openLocationInState(s, '/home/Ana')
    expect(paths(other)).toEqual(['/home/ana', '/srv', '/home/Ana'])
    expect(other.currentTabGroupIndex).toBe(2)
  })

  it('leaves the pinned group out of the saved state and moves the current index with it', () => {
    const s = withoutPinnedGroup(state(['/p', '/a', '/b'], 2), 'id-/p')
    expect(paths(s)).toEqual(['/a', '/b'])
    expect(s.currentTabGroupIndex).toBe(1)
    expect(withoutPinnedGroup(state(['/p', '/a'], 0), 'id-/p').currentTabGroupIndex).toBe(0)
  })
})

// A small back end for the work-group document, kept in memory.
function fakeDocument(initial: UserWorkGroups) {
  let doc = structuredClone(initial)
  const saves: { workGroupId: string; liveOpenState: WorkGroupOpenState }[] = []
  const pinnedSent: unknown[] = []
  const { transport, calls } = fakeTransport({
    work_groups_get: () => ok(structuredClone(doc)),
    work_groups_save_open_state: (args) => {
      const a = args as { workGroupId: string; liveOpenState: WorkGroupOpenState }
      saves.push(structuredClone(a))
      const group = doc.workGroups.find((g) => g.id === a.workGroupId)
      if (!group) return { ok: false, error: `Unknown Work Group: ${a.workGroupId}` }
      group.openState = a.liveOpenState
      return ok(structuredClone(doc))
    },
    work_groups_set_pinned_tab: (args) => {
      const pinned = (args as { pinned: UserWorkGroups['pinnedTab'] }).pinned
      pinnedSent.push(pinned)
      doc.pinnedTab = pinned
      return ok(structuredClone(doc))
    },
  })
  setTransportForTests(transport)
  return {
    calls,
    saves,
    pinnedSent,
    get doc() {
      return doc
    },
    set(next: UserWorkGroups) {
      doc = next
    },
  }
}

const groupOf = (id: string, openState: WorkGroupOpenState | null, isDefault = false) => ({
  id,
  name: id,
  isDefault,
  memberPaths: [],
  openState,
})

describe('open state in the work-group document', () => {
  const navigations: string[] = []
  let defaultOpened = 0
  beforeEach(() => {
    navigations.length = 0
    defaultOpened = 0
    localStorage.clear()
    bindExplorerPort({
      navigateTo: async (l) => void navigations.push(`nav:${l}`),
      switchToLocation: async (l) => void navigations.push(`switch:${l}`),
      openDefaultLocation: async () => void (defaultOpened += 1),
    })
  })
  afterEach(() => {
    vi.useRealTimers()
    resetTabsForTests()
    setTransportForTests(null)
  })

  it('restores the active group at start-up and saves changes once, 280 ms after the last', async () => {
    const be = fakeDocument({
      workGroups: [groupOf('default-work-group', { tabGroups: [[tab('/a')], [tab('/b')]], currentTabGroupIndex: 1, currentTabIndex: 0 }, true)],
      activeWorkGroupId: 'default-work-group',
      pinnedTab: null,
    })
    await loadOpenStateOnce()
    expect(navigations).toEqual(['nav:/b'])
    vi.useFakeTimers()
    await switchTabGroup(0)
    moveTabGroup(0, 1)
    await vi.advanceTimersByTimeAsync(279)
    expect(be.saves).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(be.saves).toHaveLength(1)
    expect(be.saves[0].liveOpenState.tabGroups.map((g) => g[0].path)).toEqual(['/b', '/a'])
    expect(be.saves[0].liveOpenState.currentTabGroupIndex).toBe(1)
  })

  it('keeps the pinned tab out of the saved state and in the document as its record', async () => {
    const be = fakeDocument({
      workGroups: [groupOf('g1', { tabGroups: [[tab('/a')], [tab('/p')]], currentTabGroupIndex: 0, currentTabIndex: 0 })],
      activeWorkGroupId: 'g1',
      pinnedTab: null,
    })
    await loadOpenStateOnce()
    vi.useFakeTimers()
    togglePinnedTab('id-/p')
    expect(tabsState.openState.tabGroups[0][0].path).toBe('/p')
    await vi.advanceTimersByTimeAsync(300)
    expect(be.pinnedSent).toEqual([{ path: '/p', name: 'p', type: 'directory', stripIndex: 0 }])
    expect(be.saves.at(-1)!.liveOpenState.tabGroups.map((g) => g[0].path)).toEqual(['/a'])
    // A later save with the same pin sends no second pinned-tab request.
    await switchTabGroup(1)
    await vi.advanceTimersByTimeAsync(300)
    expect(be.pinnedSent).toHaveLength(1)
  })

  it('sends a legacy pinned tab once, removes the key, and puts the tab first', async () => {
    localStorage.setItem(LEGACY_PINNED_KEY, JSON.stringify([{ path: '/srv/pinned', name: 'pinned', type: 'directory', stripIndex: 3 }]))
    const be = fakeDocument({
      workGroups: [groupOf('g1', { tabGroups: [[tab('/a')]], currentTabGroupIndex: 0, currentTabIndex: 0 })],
      activeWorkGroupId: 'g1',
      pinnedTab: null,
    })
    await loadOpenStateOnce()
    await vi.waitFor(() => expect(localStorage.getItem(LEGACY_PINNED_KEY)).toBeNull())
    expect(be.pinnedSent).toEqual([{ path: '/srv/pinned', name: 'pinned', type: 'directory', stripIndex: 0 }])
    expect(tabsState.openState.tabGroups.map((g) => g[0].path)).toEqual(['/srv/pinned', '/a'])
    expect(tabsState.openState.currentTabGroupIndex).toBe(1)
    expect(navigations).toEqual(['nav:/a'])
  })

  it('opens the default location and saves when there is nothing to restore, or the document fails', async () => {
    const be = fakeDocument({ workGroups: [groupOf('g1', null)], activeWorkGroupId: 'g1', pinnedTab: null })
    bindExplorerPort({
      openDefaultLocation: async () => {
        defaultOpened += 1
        const { syncCurrentTabLocation } = await import('.')
        syncCurrentTabLocation('/home/ana')
      },
    })
    await loadOpenStateOnce()
    expect(defaultOpened).toBe(1)
    expect(be.saves.at(-1)!.liveOpenState.tabGroups.map((g) => g[0].path)).toEqual(['/home/ana'])

    resetTabsForTests()
    setTransportForTests(fakeTransport({ work_groups_get: () => ({ ok: false, error: 'disk gone' }) }).transport)
    bindExplorerPort({ openDefaultLocation: async () => void (defaultOpened += 1) })
    await loadOpenStateOnce()
    expect(defaultOpened).toBe(2)
  })

  it('closing the last tab opens the default location', async () => {
    fakeDocument({
      workGroups: [groupOf('g1', { tabGroups: [[tab('/a')]], currentTabGroupIndex: 0, currentTabIndex: 0 })],
      activeWorkGroupId: 'g1',
      pinnedTab: null,
    })
    await loadOpenStateOnce()
    await closeTabGroup(0)
    expect(tabsState.openState.tabGroups).toEqual([])
    expect(defaultOpened).toBe(1)
  })

  it('rolls a failed switch back to the previous group and keeps the error', async () => {
    const be = fakeDocument({
      workGroups: [
        groupOf('g1', { tabGroups: [[tab('/a')]], currentTabGroupIndex: 0, currentTabIndex: 0 }),
        groupOf('g2', { tabGroups: [[tab('/b')], [tab('/c')]], currentTabGroupIndex: 1, currentTabIndex: 0 }),
      ],
      activeWorkGroupId: 'g1',
      pinnedTab: null,
    })
    await loadOpenStateOnce()
    let fail = true
    const t = fakeTransport({
      work_groups_get: () => ok(structuredClone(be.doc)),
      work_groups_silent_switch: () =>
        fail
          ? { ok: false, error: 'Unknown Work Group: g2' }
          : ok({
              document: { ...structuredClone(be.doc), activeWorkGroupId: 'g2' },
              openStateToRestore: be.doc.workGroups[1].openState,
              requireSavePrompt: false,
              relativeMemberPathsToOpen: [],
              notice: null,
            }),
    })
    setTransportForTests(t.transport)
    await switchWorkGroup('g2')
    expect(tabsState.error).toBe('Unknown Work Group: g2')
    expect(tabsState.activeWorkGroupId).toBe('g1')
    expect(tabsState.openState.tabGroups.map((g) => g[0].path)).toEqual(['/a'])
    expect(tabsState.busy).toBe(false)

    fail = false
    navigations.length = 0
    await switchWorkGroup('g2')
    expect(tabsState.error).toBe('')
    expect(tabsState.activeWorkGroupId).toBe('g2')
    expect(tabsState.openState.tabGroups.map((g) => g[0].path)).toEqual(['/b', '/c'])
    expect(navigations).toEqual(['switch:/c']) // the optimistic apply showed it; the reply does not re-list
  })

  it('sends a tab to a group that already shows the folder by focusing it there', async () => {
    const be = fakeDocument({
      workGroups: [
        groupOf('g1', { tabGroups: [[tab('/a')], [tab('/shared')]], currentTabGroupIndex: 0, currentTabIndex: 0 }),
        groupOf('g2', { tabGroups: [[tab('/x')], [tab('/shared/')]], currentTabGroupIndex: 0, currentTabIndex: 0 }),
      ],
      activeWorkGroupId: 'g1',
      pinnedTab: null,
    })
    await loadOpenStateOnce()
    expect(await sendTabToWorkGroup(1, 'g2', 'Default')).toEqual({ ok: true, name: 'g2' })
    const saved = be.doc.workGroups[1].openState!
    expect(saved.tabGroups).toHaveLength(2)
    expect(saved.currentTabGroupIndex).toBe(1)
    expect(await sendTabToWorkGroup(1, 'gone', 'Default')).toEqual({ ok: false, error: null })
  })

  it('liveOpenState is what a switch sends', async () => {
    fakeDocument({
      workGroups: [groupOf('g1', { tabGroups: [[tab('/p')], [tab('/a')]], currentTabGroupIndex: 1, currentTabIndex: 0 })],
      activeWorkGroupId: 'g1',
      pinnedTab: { path: '/p', name: 'p', type: 'directory', stripIndex: 0 },
    })
    await loadOpenStateOnce()
    expect(liveOpenState()).toMatchObject({ currentTabGroupIndex: 0, tabGroups: [[{ path: '/a' }]] })
  })
})
