import { call } from './client'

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
