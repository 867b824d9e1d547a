// The rules of the projects page that do not need the page: list records, selection, bindable groups,
// the members a sync adds, and the wording of errors.
import type { WorkspaceList, WorkspaceMember } from '../../ipc/projects'
import type { WorkGroup } from '../../ipc/workGroups'
import { pathKey } from '../../taskCenter/paths'

export interface WorkspaceLink {
  id: string
  label: string
  path: string
  kind: 'folder'
  addedAt: number
}

export interface ProjectItem {
  id: string
  name: string
  description: string
  workGroupId: string | null
  createdAt: string
  updatedAt: string
  path: string
  workspaceLinks: WorkspaceLink[]
  context: string
}

export const DEFAULT_PROJECT_NAME = 'Project'

export const linksOf = (members: readonly WorkspaceMember[]): WorkspaceLink[] =>
  members.map((m) => ({ id: m.name, label: m.name, path: m.openPath, kind: 'folder', addedAt: 0 }))

// One record per workspace of the list reply; details (members, context) are carried over from `kept`
// for projects that had them, else empty.
export function projectItems(list: WorkspaceList, kept: readonly ProjectItem[] = []): ProjectItem[] {
  const before = new Map(kept.map((p) => [p.id, p]))
  return (list.workspaces ?? []).map((w) => {
    const old = before.get(w.project.slug)
    return {
      id: w.project.slug,
      name: w.project.displayName,
      description: w.project.description ?? '',
      workGroupId: w.project.boundWorkGroupId ?? null,
      createdAt: w.project.createdAt,
      updatedAt: w.project.updatedAt,
      path: w.path,
      workspaceLinks: old ? old.workspaceLinks : [],
      context: old ? old.context : '',
    }
  })
}

// The project to show: the candidate when it is listed, else the active one, else the first, else none.
export function chooseSelection(candidate: string | null | undefined, items: readonly ProjectItem[], activeSlug: string | null | undefined): string | null {
  const listed = (slug: string | null | undefined) => !!slug && items.some((p) => p.id === slug)
  if (listed(candidate)) return candidate as string
  if (listed(activeSlug)) return activeSlug as string
  return items[0]?.id ?? null
}

export const bindableWorkGroups = (groups: readonly WorkGroup[]) => groups.filter((g) => !g.isDefault && g.id !== 'default-work-group')

// The bound group's shown name: its name, or the raw id when no loaded group has it.
export function boundGroupName(id: string | null, groups: readonly WorkGroup[]): string {
  if (!id) return ''
  return groups.find((g) => g.id === id)?.name ?? id
}

// The member paths of the bound group a sync still has to link: not blank, not yet a member, no repeats.
export function pathsToSync(memberPaths: readonly string[], links: readonly WorkspaceLink[]): string[] {
  const seen = new Set(links.map((l) => pathKey(l.path)).filter((k) => k !== ''))
  const out: string[] = []
  for (const path of memberPaths) {
    const key = pathKey(path)
    if (!path.trim() || seen.has(key)) continue
    seen.add(key)
    out.push(path)
  }
  return out
}
