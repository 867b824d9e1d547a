import { call } from './client'
import type { UserWorkGroups, WorkGroup, WorkGroupActivation, WorkGroupOpenState } from './workGroups'

export interface ProjectRecord {
  schemaVersion: number
  slug: string
  displayName: string
  description: string
  boundWorkGroupId?: string
  createdAt: string
  updatedAt: string
}

export interface Workspace {
  project: ProjectRecord
  path: string
}

export interface WorkspaceList {
  projectsRoot: string
  workspaces: Workspace[]
  activeSlug: string | null
}

export const projectsWorkspaceList = () => call<WorkspaceList>('projects_workspace_list')

export interface ProjectsIndex {
  schemaVersion: number
  projectsRoot: string
  activeProject: { slug: string } | null
  workspaceOrder?: string[]
}

export interface WorkspaceMember {
  name: string
  junctionPath: string
  targetPath: string
  openPath: string
}

export interface WorkspaceActivated {
  workspace: Workspace
  index: ProjectsIndex
  silentSwitch: WorkGroupActivation | null
}

export interface WorkspaceCopied {
  workspace: Workspace
  members: WorkspaceMember[]
  workGroups: UserWorkGroups | null
  copiedWorkGroup: WorkGroup | null
}

export interface WorkspacePromoted {
  workspace: Workspace
  members: WorkspaceMember[]
  index: ProjectsIndex
}

export const projectsWorkspaceReorder = (fromSlug: string, toSlug: string) => call<WorkspaceList>('projects_workspace_reorder', { fromSlug, toSlug })
export const projectsWorkspaceCreate = (displayName: string, description: string | null, slug: string | null, workGroupId: string | null) =>
  call<Workspace>('projects_workspace_create', { displayName, description, slug, workGroupId })
export const projectsWorkspaceActivate = (slug: string, liveOpenState: WorkGroupOpenState) =>
  call<WorkspaceActivated>('projects_workspace_activate', { slug, liveOpenState })
export const projectsWorkspaceMemberList = (slug: string) => call<WorkspaceMember[]>('projects_workspace_member_list', { slug })
export const projectsWorkspaceMemberAdd = (slug: string, targetPath: string, linkName: string | null) =>
  call<WorkspaceMember>('projects_workspace_member_add', { slug, targetPath, linkName })
export const projectsWorkspaceMemberRemove = (slug: string, name: string) => call<null>('projects_workspace_member_remove', { slug, name })
export const projectsWorkspaceContextGet = (slug: string) => call<string>('projects_workspace_context_get', { slug })
export const projectsWorkspaceContextSet = (slug: string, content: string) => call<null>('projects_workspace_context_set', { slug, content })
export const projectsWorkspaceDelete = (slug: string) => call<{ deletedSlug: string; index: ProjectsIndex }>('projects_workspace_delete', { slug })
export const projectsWorkspaceRename = (slug: string, displayName: string | null, newSlug: string | null) =>
  call<{ workspace: Workspace; index: ProjectsIndex }>('projects_workspace_rename', { slug, displayName, newSlug })
export const projectsWorkspaceCopy = (slug: string) => call<WorkspaceCopied>('projects_workspace_copy', { slug })
export const projectsWorkspaceBindWorkGroup = (slug: string, workGroupId: string | null) =>
  call<Workspace>('projects_workspace_bind_work_group', { slug, workGroupId })
export const projectsWorkspacePromoteFromWorkGroup = (workGroupId: string) =>
  call<WorkspacePromoted>('projects_workspace_promote_from_work_group', { workGroupId })
