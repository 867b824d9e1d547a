import { call } from './client'

export interface WorkGroupOpenStateTab {
  id: string
  name: string
  path: string
  type: string
}

export interface WorkGroupOpenState {
  tabGroups: WorkGroupOpenStateTab[][]
  currentTabGroupIndex: number
  currentTabIndex: number
}

export interface PinnedTab {
  path: string
  name: string
  type: string
  stripIndex: number
}

export interface WorkGroup {
  id: string
  name: string
  isDefault: boolean
  memberPaths: string[]
  openState: WorkGroupOpenState | null
}

export interface UserWorkGroups {
  workGroups: WorkGroup[]
  activeWorkGroupId: string
  pinnedTab: PinnedTab | null
}

export interface WorkGroupNotice {
  kind: string
  workGroupId: string
  openedMemberPaths: string[]
}

export interface WorkGroupActivation {
  document: UserWorkGroups
  openStateToRestore: WorkGroupOpenState | null
  requireSavePrompt: boolean
  relativeMemberPathsToOpen: string[]
  notice: WorkGroupNotice | null
}

export const workGroupsGet = () => call<UserWorkGroups>('work_groups_get')
export const workGroupsSetPinnedTab = (pinned: PinnedTab | null) => call<UserWorkGroups>('work_groups_set_pinned_tab', { pinned })
export const workGroupsSaveOpenState = (workGroupId: string, liveOpenState: WorkGroupOpenState) =>
  call<UserWorkGroups>('work_groups_save_open_state', { workGroupId, liveOpenState })
export const workGroupsSilentSwitch = (targetWorkGroupId: string, liveOpenState: WorkGroupOpenState) =>
  call<WorkGroupActivation>('work_groups_silent_switch', { targetWorkGroupId, liveOpenState })
export const workGroupsCreate = (name: string | null, liveOpenState: WorkGroupOpenState) =>
  call<WorkGroupActivation>('work_groups_create', { name, liveOpenState })
export const workGroupsSaveMembersFromOpenState = (workGroupId: string, liveOpenState: WorkGroupOpenState) =>
  call<UserWorkGroups>('work_groups_save_members_from_open_state', { workGroupId, liveOpenState })
export const workGroupsAddMember = (workGroupId: string, memberPath: string, liveOpenState: WorkGroupOpenState | null) =>
  call<[UserWorkGroups, WorkGroupOpenState | null, WorkGroupNotice | null]>('work_groups_add_member', { workGroupId, memberPath, liveOpenState })
export const workGroupsRemoveMember = (workGroupId: string, memberPath: string) =>
  call<UserWorkGroups>('work_groups_remove_member', { workGroupId, memberPath })
export const workGroupsRename = (workGroupId: string, name: string) => call<UserWorkGroups>('work_groups_rename', { workGroupId, name })
export const workGroupsCopy = (workGroupId: string) => call<[UserWorkGroups, WorkGroup]>('work_groups_copy', { workGroupId })
export const workGroupsDelete = (workGroupId: string) => call<UserWorkGroups>('work_groups_delete', { workGroupId })
export const workGroupsReorder = (fromId: string, toId: string) => call<UserWorkGroups>('work_groups_reorder', { fromId, toId })
