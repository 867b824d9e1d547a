// The tabs at start-up: the active work group's saved state with the pinned tab in front (a pinned tab the
// page kept itself before the document held one is handed over once), or the default location.
import { type PinnedTab } from '../../ipc/workGroups'
import { markStartupOnce } from '../../boot/startupMarks'
import { locationKey, normalizeLocation } from './locationText'
import { allTabs, clampOpenState, normalizeOpenState, pinnedToFront, tabForLocation, type OpenState } from './model'
import {
  port,
  syncPinnedRecord,
  tabsState,
  currentTabLocation,
  flushOpenState,
  loadWorkGroups,
  queuePinnedSend,
  rememberPinnedSent,
  type PinnedRecord,
} from './core'

export const LEGACY_PINNED_KEY = 'qfd.pinnedTabs.v1'

let startupLoad: Promise<void> | null = null

function readLegacyPinned(): Omit<PinnedTab, 'stripIndex'> | null {
  try {
    const text = localStorage.getItem(LEGACY_PINNED_KEY)
    if (!text) return null
    const list = JSON.parse(text)
    const first = Array.isArray(list) ? list[0] : null
    if (!first || typeof first.path !== 'string' || !first.path.trim()) return null
    return {
      path: first.path,
      name: typeof first.name === 'string' ? first.name : '',
      type: typeof first.type === 'string' ? first.type : 'directory',
    }
  } catch {
    return null
  }
}

function removeLegacyPinned(): void {
  try {
    localStorage.removeItem(LEGACY_PINNED_KEY)
  } catch {
    /* storage unavailable */
  }
}

// Marks the first tab showing the pinned location as pinned, or adds a group for it; that group goes first.
function putPinnedIn(state: OpenState, pinned: Omit<PinnedTab, 'stripIndex'> | null): OpenState {
  if (!pinned) {
    tabsState.pinnedId = ''
    return state
  }
  const key = locationKey(pinned.path)
  let found = allTabs(state).find((t) => key !== '' && locationKey(t.path) === key)
  let next = state
  if (!found) {
    const base = tabForLocation(pinned.path)
    found = { ...base, type: pinned.type || base.type, name: pinned.name || base.name }
    next = clampOpenState({ ...state, tabGroups: [...state.tabGroups, [found]] })
  }
  tabsState.pinnedId = found.id
  return pinnedToFront(next, found.id)
}

async function runStartupLoad(): Promise<void> {
  const doc = await loadWorkGroups()
  markStartupOnce('tabs:work_groups_loaded')
  if (!doc) {
    tabsState.loaded = true
    await port.openDefaultLocation()
    await flushOpenState()
    return
  }
  tabsState.activeWorkGroupId = doc.activeWorkGroupId
  let pinned: Omit<PinnedTab, 'stripIndex'> | null = null
  if (doc.pinnedTab && doc.pinnedTab.path.trim()) {
    pinned = doc.pinnedTab
    removeLegacyPinned()
    rememberPinnedSent({ path: pinned.path, name: pinned.name, type: pinned.type, stripIndex: 0 })
  } else {
    pinned = readLegacyPinned()
    if (pinned) {
      const record: PinnedRecord = { path: normalizeLocation(pinned.path), name: pinned.name, type: pinned.type, stripIndex: 0 }
      void queuePinnedSend(record).then(removeLegacyPinned)
    }
  }
  const group = doc.workGroups.find((g) => g.id === doc.activeWorkGroupId)
  const state = putPinnedIn(normalizeOpenState(group?.openState ?? null), pinned)
  tabsState.openState = state
  syncPinnedRecord()
  tabsState.loaded = true
  const location = currentTabLocation()
  if (!state.tabGroups.length || !location) {
    await port.openDefaultLocation()
    await flushOpenState()
    return
  }
  await port.navigateTo(location, { syncOpenState: false })
}

// Runs once per page; the shell and the explorer view both wait for it.
export function loadOpenStateOnce(): Promise<void> {
  if (!startupLoad) startupLoad = runStartupLoad()
  return startupLoad
}

export function resetStartupForTests(): void {
  startupLoad = null
}
