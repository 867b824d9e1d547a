// The live tab state of the window and its saving into the active work group (the pinned tab kept once for
// the whole document), the cached work-group document, and the explorer operations the tabs call.
import { reactive } from 'vue'
import {
  workGroupsGet,
  workGroupsSaveOpenState,
  workGroupsSetPinnedTab,
  type PinnedTab,
  type UserWorkGroups,
  type WorkGroup,
  type WorkGroupNotice,
} from '../../ipc/workGroups'
import { allTabs, currentTab, emptyOpenState, groupHoldsTab, normalizeOpenState, retargetCurrentTab, withoutPinnedGroup, type OpenState } from './model'

export const SAVE_DELAY_MS = 280

export interface NavigateOptions {
  syncOpenState?: boolean
  recordHistory?: boolean
  recordVisit?: boolean
  bypassListingCache?: boolean
}

// What the tabs need of the explorer; the explorer binds its own operations at start.
export interface ExplorerPort {
  currentLocation(): string
  navigateTo(location: string, options?: NavigateOptions): Promise<unknown>
  switchToLocation(location: string): Promise<unknown>
  openDefaultLocation(): Promise<unknown>
  defaultPath(): Promise<string | null>
  clearLocation(): void
  listSecondary(location: string): Promise<unknown>
  setDualPane(on: boolean): void
  clearSelection(): void
  showExplorerRoute(): Promise<unknown>
  focusAddress(): void
}

const noop = async () => {}
const defaultPort = (): ExplorerPort => ({
  currentLocation: () => '',
  navigateTo: noop,
  switchToLocation: noop,
  openDefaultLocation: noop,
  defaultPath: async () => null,
  clearLocation: () => {},
  listSecondary: noop,
  setDualPane: () => {},
  clearSelection: () => {},
  showExplorerRoute: noop,
  focusAddress: () => {},
})

// The explorer's operations as bound; the tab modules call them through this one object.
export const port: ExplorerPort = defaultPort()

export function bindExplorerPort(partial: Partial<ExplorerPort>): void {
  Object.assign(port, partial)
}

export const tabsState = reactive({
  openState: emptyOpenState() as OpenState,
  pinnedId: '',
  activeWorkGroupId: '',
  document: null as UserWorkGroups | null,
  busy: false,
  error: '',
  notice: null as WorkGroupNotice | null,
  draggingTab: false,
  loaded: false,
  // The id of a group just made from the open tabs; the work-groups page takes it and starts renaming it.
  pendingRename: '',
})

export type PinnedRecord = Omit<PinnedTab, 'stripIndex'> & { stripIndex: 0 }

let pinnedRecord: PinnedRecord | null = null
let lastPinnedSent: PinnedRecord | null = null
let pinnedChain: Promise<unknown> = Promise.resolve()
let saveTimer: ReturnType<typeof setTimeout> | null = null
let documentRequest: Promise<UserWorkGroups | null> | null = null

// ---- reading the state -------------------------------------------------------------------------------

export const currentOpenState = (): OpenState => normalizeOpenState(tabsState.openState)
export const liveOpenState = (): OpenState => withoutPinnedGroup(currentOpenState(), tabsState.pinnedId)
export const currentTabLocation = (): string => currentTab(tabsState.openState)?.path ?? ''
export const isPinnedGroup = (index: number) => groupHoldsTab(tabsState.openState.tabGroups[index] ?? [], tabsState.pinnedId)

// ---- saving ------------------------------------------------------------------------------------------

function samePinned(a: PinnedRecord | null, b: PinnedRecord | null): boolean {
  if (!a || !b) return a === b
  return a.path === b.path && a.name === b.name && a.type === b.type && a.stripIndex === b.stripIndex
}

export function syncPinnedRecord(): void {
  const tab = allTabs(tabsState.openState).find((t) => t.id === tabsState.pinnedId)
  if (tab) pinnedRecord = { path: tab.path, type: tab.type || 'directory', name: tab.name || tab.path, stripIndex: 0 }
  else if (!tabsState.pinnedId) pinnedRecord = null
}

// Pinned-tab requests run one after another, never overlapping; failures are ignored.
export function queuePinnedSend(record: PinnedRecord | null): Promise<unknown> {
  lastPinnedSent = record
  pinnedChain = pinnedChain.then(() => workGroupsSetPinnedTab(record)).catch(() => {})
  return pinnedChain
}

export async function saveOpenState(): Promise<void> {
  const id = tabsState.activeWorkGroupId
  if (!id) return
  syncPinnedRecord()
  if (!samePinned(pinnedRecord, lastPinnedSent)) void queuePinnedSend(pinnedRecord)
  const state = liveOpenState()
  await pinnedChain
  const r = await workGroupsSaveOpenState(id, state)
  if (r.ok) rememberDocument(r.value)
}

export function scheduleOpenStateSave(immediate = false): void {
  if (!tabsState.activeWorkGroupId) return
  cancelOpenStateSave()
  if (immediate) {
    void saveOpenState()
    return
  }
  saveTimer = setTimeout(() => {
    saveTimer = null
    void saveOpenState()
  }, SAVE_DELAY_MS)
}

export function cancelOpenStateSave(): void {
  if (saveTimer) clearTimeout(saveTimer)
  saveTimer = null
}

export function flushOpenState(): Promise<void> {
  cancelOpenStateSave()
  return saveOpenState()
}

// ---- the work-group document -------------------------------------------------------------------------

export function rememberDocument(doc: UserWorkGroups | null | undefined): void {
  if (!doc || typeof doc !== 'object') return
  tabsState.document = doc
  documentRequest = Promise.resolve(doc)
}

export function loadWorkGroups(force = false): Promise<UserWorkGroups | null> {
  if (documentRequest && !force) return documentRequest
  const request = workGroupsGet().then((r) => {
    if (!r.ok) {
      tabsState.error = r.error
      if (documentRequest === request) documentRequest = null
      return null
    }
    tabsState.document = r.value
    if (r.value.activeWorkGroupId) tabsState.activeWorkGroupId = r.value.activeWorkGroupId
    return r.value
  })
  documentRequest = request
  return request
}

export const groupDisplayName = (group: WorkGroup, defaultName: string) => (group.isDefault ? defaultName : group.name)

// The default group first, then the others in document order (the order of the switch shortcuts).
export function workGroupsInDisplayOrder(doc: UserWorkGroups | null = tabsState.document): WorkGroup[] {
  const groups = doc?.workGroups ?? []
  return [...groups.filter((g) => g.isDefault), ...groups.filter((g) => !g.isDefault)]
}

// ---- showing a tab's location ------------------------------------------------------------------------

export function commit(next: OpenState, save = true): void {
  tabsState.openState = next
  if (save) scheduleOpenStateSave()
}

export async function showCurrent(): Promise<void> {
  const location = currentTabLocation()
  if (location) await port.switchToLocation(location)
}

// A pinned tab that was closed is pinned no more.
export function forgetRemoved(before: OpenState, after: OpenState): void {
  const kept = new Set(allTabs(after).map((t) => t.id))
  const removed = allTabs(before)
    .filter((t) => !kept.has(t.id))
    .map((t) => t.id)
  if (removed.includes(tabsState.pinnedId)) tabsState.pinnedId = ''
}

// The explorer calls this when a navigation of the primary pane syncs the open state.
export function syncCurrentTabLocation(location: string, name?: string, type?: string): void {
  if (!location.trim()) return
  commit(retargetCurrentTab(tabsState.openState, location, name, type))
}

// The start-up takes the pinned tab the document already holds as sent.
export function rememberPinnedSent(record: PinnedRecord): void {
  lastPinnedSent = record
}

export function resetCoreForTests(): void {
  cancelOpenStateSave()
  Object.assign(port, defaultPort())
  Object.assign(tabsState, {
    openState: emptyOpenState(),
    pinnedId: '',
    activeWorkGroupId: '',
    document: null,
    busy: false,
    error: '',
    notice: null,
    draggingTab: false,
    loaded: false,
    pendingRename: '',
  })
  pinnedRecord = null
  lastPinnedSent = null
  pinnedChain = Promise.resolve()
  documentRequest = null
}
