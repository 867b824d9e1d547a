// Small rules of the discovery view: the exclusion text, the route's query, a hit's path and folder, and
// the name of the engine.
import type { DiscoveryHit, DiscoveryStatus } from '../../ipc/discovery'
import type { EntryChange } from '../../taskCenter/entryChanges'
import { isInside, isWindowsForm, lastSegment, normalizePath, parentDir, samePath } from '../../taskCenter/paths'

// The exclusion text is read one entry a line, as the settings form reads its lists.
export { parseLines as blacklistLines } from '../../utils/lines'

export function routeQuery(value: unknown): string {
  const first = Array.isArray(value) ? value.find((v) => typeof v === 'string') : value
  return typeof first === 'string' ? first.trim() : ''
}

// Hit rows draw the shell icon of this size at 16 x 16.
export const HIT_ICON_SIZE = 20

// A hit's path as the explorer takes it: in the host's form (a Windows path with "\" separators), else
// byte for byte.
export const hitPath = (hit: Pick<DiscoveryHit, 'path'>) => normalizePath(hit.path)

// A hit's folder; a path without a parent stands for itself.
export const parentFolder = (path: string): string => parentDir(path) || path

// The folder a hit stands in, or the folder it is: where the menu pastes and makes new items.
export const hitFolder = (hit: DiscoveryHit) => (hit.isDir ? hitPath(hit) : parentFolder(hitPath(hit)))

// The catalog key under `discovery.engines` that names the search engine: the platform engine (the locate
// database here) when the back end reports it or, before the first status, when the host has one;
// otherwise the Windows engine, whose text on this host names the locate database as well.
export function engineKeyOf(status: Pick<DiscoveryStatus, 'activeEngine'> | null, hostEngine: string | undefined): 'spotlight' | 'everything' {
  if (status) return status.activeEngine === 'spotlight' ? 'spotlight' : 'everything'
  return hostEngine === 'spotlight' || hostEngine === 'plocate' ? 'spotlight' : 'everything'
}

// The hits after an operation of the page removed or moved entries: a hit that went (or lies in a folder
// that went) is dropped, one that moved (or lies in a folder that moved) names its new place.
export function hitsAfter(hits: readonly DiscoveryHit[], change: EntryChange): DiscoveryHit[] {
  const out: DiscoveryHit[] = []
  for (const hit of hits) {
    const path = hitPath(hit)
    if (change.removed.some((gone) => samePath(path, gone) || isInside(path, gone))) continue
    const move = change.moved.find((m) => samePath(path, m.from) || isInside(path, m.from))
    if (!move) {
      out.push(hit)
      continue
    }
    const to = samePath(path, move.from) ? move.to : normalizePath(move.to) + path.slice(normalizePath(move.from).length)
    // Hits name their paths with "/" between names.
    const shown = isWindowsForm(to) ? to.replace(/\\/g, '/') : to
    out.push({ ...hit, path: shown, name: samePath(path, move.from) ? lastSegment(to) : hit.name })
  }
  return out
}
