// The live tab state of the window and its place in the work-group document: every change is saved into
// the active work group shortly afterwards, the pinned tab is kept once for the whole document, and the
// state is restored at start-up and whenever another work group becomes active.
import { reactive } from 'vue'
import {
  workGroupsCreate,
  workGroupsGet,
  workGroupsSaveMembersFromOpenState,
  workGroupsSaveOpenState,
  workGroupsSetPinnedTab,
  workGroupsSilentSwitch,
  type PinnedTab,
  type UserWorkGroups,
  type WorkGroup,
  type WorkGroupActivation,
  type WorkGroupNotice,
} from '../../ipc/workGroups'
import { getCachedSettingsValues } from '../../stores/settingsCache'
import { markStartupOnce } from '../../boot/startupMarks'
import { isRecycleBinLocation } from '../../platform/locationRules'
import { GUIDE_LOCATION, locationKey, normalizeLocation } from './locationText'
import {
  allTabs,
  appendGroup,
  clampOpenState,
  closeGroup,
  closeGroupsToTheRight,
  closeOtherGroups,
  currentTab,
  cycleGroup,
  emptyOpenState,
  findGroupOfTab,
  groupHoldsTab,
  moveGroup,
  normalizeOpenState,
  openLocationInState,
  pinnedToFront,
  retargetCurrentTab,
  switchGroup,
  tabForLocation,
  visibleTab,
  withoutPinnedGroup,
  type OpenState,
  type Tab,
} from './model'

export * from './model'

export const SAVE_DELAY_MS = 280
export const LEGACY_PINNED_KEY = 'qfd.pinnedTabs.v1'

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

let port: ExplorerPort = defaultPort()

export function bindExplorerPort(partial: Partial<ExplorerPort>): void {
  port = { ...port, ...partial }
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

type PinnedRecord = Omit<PinnedTab, 'stripIndex'> & { stripIndex: 0 }

let pinnedRecord: PinnedRecord | null = null
let lastPinnedSent: PinnedRecord | null = null
let pinnedChain: Promise<unknown> = Promise.resolve()
let saveTimer: ReturnType<typeof setTimeout> | null = null
let documentRequest: Promise<UserWorkGroups | null> | null = null
let startupLoad: Promise<void> | null = null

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

function syncPinnedRecord(): void {
  const tab = allTabs(tabsState.openState).find((t) => t.id === tabsState.pinnedId)
  if (tab) pinnedRecord = { path: tab.path, type: tab.type || 'directory', name: tab.name || tab.path, stripIndex: 0 }
  else if (!tabsState.pinnedId) pinnedRecord = null
}

// Pinned-tab requests run one after another, never overlapping; failures are ignored.
function queuePinnedSend(record: PinnedRecord | null): Promise<unknown> {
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

function commit(next: OpenState, save = true): void {
  tabsState.openState = next
  if (save) scheduleOpenStateSave()
}

async function showCurrent(): Promise<void> {
  const location = currentTabLocation()
  if (location) await port.switchToLocation(location)
}

// A pinned tab that was closed is pinned no more.
function forgetRemoved(before: OpenState, after: OpenState): void {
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

// ---- tab operations ----------------------------------------------------------------------------------

export async function openNewTab(location?: string): Promise<void> {
  if (tabsState.draggingTab) return
  let target = location ?? ''
  let tab: Tab
  if (!target && getCachedSettingsValues()?.['core.newTabBehavior'] === 'duplicate') {
    target = port.currentLocation() || (await port.defaultPath()) || '/'
  }
  if (target) tab = tabForLocation(target)
  else tab = { ...tabForLocation(GUIDE_LOCATION), name: 'Guide', type: 'guide' }
  commit(appendGroup(tabsState.openState, tab))
  await showCurrent()
}

// The "+" button and the new-tab shortcut: the explorer route first, the address bar afterwards.
export async function openNewTabFromStrip(): Promise<void> {
  if (tabsState.draggingTab) return
  await port.showExplorerRoute()
  await openNewTab()
  port.focusAddress()
}

export async function openPathInTab(location: string): Promise<void> {
  if (!location.trim()) return
  if (isRecycleBinLocation(location)) {
    await port.navigateTo(location, { syncOpenState: false })
    return
  }
  commit(openLocationInState(tabsState.openState, location))
  await showCurrent()
}

export async function switchTabGroup(index: number): Promise<void> {
  const next = switchGroup(tabsState.openState, index)
  if (next === tabsState.openState) return
  commit(next)
  await showCurrent()
}

export async function cycleTabGroup(direction: 'next' | 'previous'): Promise<void> {
  const next = cycleGroup(tabsState.openState, direction === 'next' ? 1 : -1)
  if (next === tabsState.openState) return
  commit(next)
  await showCurrent()
}

export async function closeTabGroup(index: number): Promise<void> {
  const before = tabsState.openState
  if (index < 0 || index >= before.tabGroups.length) return
  const next = closeGroup(before, index)
  forgetRemoved(before, next)
  commit(next)
  if (!next.tabGroups.length) {
    await port.openDefaultLocation()
    return
  }
  await showCurrent()
}

export async function closeOtherTabGroups(index: number): Promise<void> {
  const before = tabsState.openState
  if (before.tabGroups.length < 2) return
  const next = closeOtherGroups(before, index)
  forgetRemoved(before, next)
  commit(next)
  await showCurrent()
}

export async function closeTabGroupsToTheRight(index: number): Promise<void> {
  const before = tabsState.openState
  const next = closeGroupsToTheRight(before, index)
  if (next === before) return
  forgetRemoved(before, next)
  commit(next)
  await showCurrent()
}

export async function duplicateTab(index: number): Promise<void> {
  const tab = visibleTab(tabsState.openState, index)
  if (tab?.path) await openNewTab(tab.path)
}

export function moveTabGroup(from: number, to: number): void {
  const next = moveGroup(tabsState.openState, from, to, tabsState.pinnedId)
  if (next !== tabsState.openState) commit(next)
}

export function togglePinnedTab(tabId: string): void {
  if (!tabId) return
  if (tabsState.pinnedId === tabId) {
    tabsState.pinnedId = ''
    syncPinnedRecord()
    scheduleOpenStateSave()
    return
  }
  if (findGroupOfTab(tabsState.openState, tabId) < 0) return
  tabsState.pinnedId = tabId
  commit(pinnedToFront(tabsState.openState, tabId))
}

export async function openInSecondPane(index: number): Promise<void> {
  const tab = visibleTab(tabsState.openState, index)
  if (!tab?.path) return
  port.setDualPane(true)
  await port.listSecondary(tab.path)
}

// ---- start-up ----------------------------------------------------------------------------------------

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
    lastPinnedSent = { path: pinned.path, name: pinned.name, type: pinned.type, stripIndex: 0 }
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

// ---- work-group switching ----------------------------------------------------------------------------

// Replaces the live state by a saved one, keeping the current pinned group in front.
export async function applyOpenState(groupId: string, state: unknown, reveal: boolean): Promise<void> {
  const incoming = normalizeOpenState(state)
  const before = tabsState.openState
  const previousLocation = currentTabLocation()
  const pinnedAt = findGroupOfTab(before, tabsState.pinnedId)
  let next: OpenState
  if (pinnedAt >= 0) {
    const pinnedGroup = before.tabGroups[pinnedAt]
    const pinnedIds = new Set(pinnedGroup.map((t) => t.id))
    const others = incoming.tabGroups.filter((g) => !g.some((t) => pinnedIds.has(t.id)))
    const pinnedCurrent = pinnedAt === before.currentTabGroupIndex
    next = clampOpenState({
      tabGroups: [pinnedGroup, ...others],
      currentTabGroupIndex: pinnedCurrent ? 0 : incoming.currentTabGroupIndex + 1,
      currentTabIndex: pinnedCurrent ? before.currentTabIndex : incoming.currentTabIndex,
    })
  } else {
    next = incoming
  }
  tabsState.activeWorkGroupId = groupId
  tabsState.openState = next
  syncPinnedRecord()
  port.clearSelection()
  const location = currentTabLocation()
  if (!next.tabGroups.length || !location) {
    port.clearLocation()
    return
  }
  if (!reveal && locationKey(location) === locationKey(previousLocation)) return
  await port.switchToLocation(location)
}

function savedStateOf(doc: UserWorkGroups | null, id: string): unknown {
  return doc?.workGroups.find((g) => g.id === id)?.openState ?? null
}

export interface SwitchOutcome {
  error: string | null
  notice: WorkGroupNotice | null
}

// Switches the active group at once from the cached document and asks the back end; a refusal puts the
// previous group back. With `announce` the outcome goes to the shell's notice and error (which show it);
// without, the caller shows it.
export async function switchWorkGroup(id: string, announce = true): Promise<SwitchOutcome> {
  if (!id || id === tabsState.activeWorkGroupId) return { error: null, notice: null }
  tabsState.busy = true
  if (announce) tabsState.error = ''
  const cachedDoc = tabsState.document
  const previousId = tabsState.activeWorkGroupId
  if (cachedDoc) tabsState.document = { ...cachedDoc, activeWorkGroupId: id }
  cancelOpenStateSave()
  const live = liveOpenState()
  let optimistic = false
  if (cachedDoc?.workGroups.some((g) => g.id === id)) {
    optimistic = true
    await applyOpenState(id, savedStateOf(cachedDoc, id), true)
  }
  const rollBack = async (error: string): Promise<SwitchOutcome> => {
    if (optimistic) {
      const previousSaved = savedStateOf(cachedDoc, previousId)
      await applyOpenState(previousId, previousSaved ?? live, true)
    }
    tabsState.activeWorkGroupId = previousId
    tabsState.document = cachedDoc
    if (cachedDoc) documentRequest = Promise.resolve(cachedDoc)
    if (announce) tabsState.error = error
    return { error, notice: null }
  }
  try {
    const r = await workGroupsSilentSwitch(id, live)
    if (!r.ok) return await rollBack(r.error)
    if (r.value.requireSavePrompt) return await rollBack('REQUIRE_SAVE_PROMPT')
    rememberDocument(r.value.document)
    await applyOpenState(r.value.document.activeWorkGroupId || id, r.value.openStateToRestore, !optimistic)
    const notice = r.value.notice ?? null
    if (announce) tabsState.notice = notice
    return { error: null, notice }
  } finally {
    tabsState.busy = false
  }
}

// Creates a group from the open tabs; answers its id (the work-groups view selects it) or null.
export async function createWorkGroupFromTabs(): Promise<string | null> {
  tabsState.busy = true
  tabsState.error = ''
  try {
    const state = currentOpenState()
    cancelOpenStateSave()
    const created = await workGroupsCreate(null, state)
    if (!created.ok) {
      tabsState.error = created.error
      return null
    }
    if (created.value.requireSavePrompt) return null
    const newId = created.value.document.activeWorkGroupId
    const saved = await workGroupsSaveMembersFromOpenState(newId, state)
    rememberDocument(saved.ok ? saved.value : created.value.document)
    if (!saved.ok) tabsState.error = saved.error
    await applyOpenState(newId, state, false)
    tabsState.pendingRename = newId
    return newId
  } finally {
    tabsState.busy = false
  }
}

export async function saveMembersFromTabs(): Promise<void> {
  const id = tabsState.activeWorkGroupId
  if (!id) return
  tabsState.busy = true
  try {
    const r = await workGroupsSaveMembersFromOpenState(id, currentOpenState())
    if (r.ok) rememberDocument(r.value)
    else tabsState.error = r.error
  } finally {
    tabsState.busy = false
  }
}

// Makes a group the active one before a path of it is opened: null when nothing was needed or the switch
// went through, else "REQUIRE_SAVE_PROMPT", "WORK_GROUP_SWITCH_FAILED" or the switch's error text.
// The caller shows the error; a notice of opened members goes to the shell.
export async function switchWorkGroupForOpen(id: string | null | undefined): Promise<string | null> {
  if (!id || id === tabsState.activeWorkGroupId) return null
  const outcome = await switchWorkGroup(id, false)
  if (outcome.error) return outcome.error
  if (outcome.notice) tabsState.notice = outcome.notice
  return tabsState.activeWorkGroupId === id ? null : 'WORK_GROUP_SWITCH_FAILED'
}

// Restores the tabs a project activation switched to; answers the activation's notice.
export async function applyWorkGroupActivation(activation: WorkGroupActivation | null | undefined): Promise<WorkGroupNotice | null> {
  if (!activation) return null
  if (activation.requireSavePrompt) throw new Error('PROJECT_SILENT_SWITCH_SAVE_PROMPT')
  cancelOpenStateSave()
  rememberDocument(activation.document)
  const id = activation.document?.activeWorkGroupId || tabsState.activeWorkGroupId
  await applyOpenState(id, activation.openStateToRestore ?? null, true)
  return activation.notice ?? null
}

export async function openPathInCurrentTab(path: string): Promise<void> {
  const target = path ?? ''
  if (target) await port.navigateTo(target)
}

export async function openPathInWorkGroup(id: string | null | undefined, path: string): Promise<string | null> {
  if (!path) return null
  const failed = await switchWorkGroupForOpen(id)
  if (failed) return failed
  await openPathInCurrentTab(path)
  return null
}

// One new tab group per path, the last one current; saved into the active group.
export async function openPathsAsTabs(paths: readonly string[]): Promise<void> {
  let next = tabsState.openState
  for (const raw of paths) {
    const path = raw ?? ''
    if (path) next = appendGroup(next, tabForLocation(path))
  }
  if (next === tabsState.openState) return
  commit(next)
  await showCurrent()
}

export type SendOutcome = { ok: true; name: string } | { ok: false; error: string | null }

// Opens the tab's location in another group's saved state (focusing a tab that shows it already).
export async function sendTabToWorkGroup(index: number, groupId: string, defaultName: string): Promise<SendOutcome> {
  const tab = visibleTab(tabsState.openState, index)
  if (!tab?.path) return { ok: false, error: null }
  const doc = await loadWorkGroups(true)
  const group = doc?.workGroups.find((g) => g.id === groupId)
  if (!group) return { ok: false, error: null }
  const next = openLocationInState(normalizeOpenState(group.openState), tab.path)
  const r = await workGroupsSaveOpenState(groupId, next)
  if (!r.ok) return { ok: false, error: r.error }
  rememberDocument(r.value)
  return { ok: true, name: groupDisplayName(group, defaultName) }
}

export function resetTabsForTests(): void {
  cancelOpenStateSave()
  port = defaultPort()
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
  startupLoad = null
}
