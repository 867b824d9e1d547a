// The tabs and the work groups: another group's saved state taking the live one's place (the pinned group
// kept in front), switching groups with a roll-back on refusal, groups made from the tabs, and paths opened
// in a group or as tabs.
import {
  workGroupsCreate,
  workGroupsSaveMembersFromOpenState,
  workGroupsSaveOpenState,
  workGroupsSilentSwitch,
  type UserWorkGroups,
  type WorkGroupActivation,
  type WorkGroupNotice,
} from '../../ipc/workGroups'
import { locationKey } from './locationText'
import { appendGroup, clampOpenState, findGroupOfTab, normalizeOpenState, openLocationInState, tabForLocation, visibleTab, type OpenState } from './model'
import {
  commit,
  port,
  showCurrent,
  syncPinnedRecord,
  tabsState,
  currentTabLocation,
  currentOpenState,
  liveOpenState,
  cancelOpenStateSave,
  loadWorkGroups,
  rememberDocument,
  groupDisplayName,
} from './core'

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
    if (cachedDoc) rememberDocument(cachedDoc)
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
