// The rules of the work-groups page that do not need the page: member keys and display names.
import type { WorkGroup } from '../../ipc/workGroups'
import { lastComponent } from '../../explorer/tabs/locationText'
import { pathKey } from '../../taskCenter/paths'

// The comparison key of a member path: trailing separators go, unless that leaves a single character or
// a bare drive (so a drive root keeps its backslash and "/" stays "/").
export function memberKey(path: string): string {
  const trimmed = (path ?? '').trim()
  const stripped = trimmed.replace(/[\\/]+$/, '')
  const base = stripped.length >= 2 && !/^[A-Za-z]:$/.test(stripped) ? stripped : trimmed
  return pathKey(base)
}

export function memberKeySet(group: WorkGroup | null | undefined): Set<string> {
  return new Set((group?.memberPaths ?? []).map(memberKey).filter((k) => k !== ''))
}

export function isMemberPath(keys: ReadonlySet<string>, path: string): boolean {
  const key = memberKey(path)
  return key !== '' && keys.has(key)
}

export const displayNameOf = (group: WorkGroup, defaultName: string) => (group.isDefault ? defaultName : group.name)

// The last component of a path (the whole text when it has none), for captions of cards.
export const captionOf = (path: string) => lastComponent(path) || (path ?? '').trim()
