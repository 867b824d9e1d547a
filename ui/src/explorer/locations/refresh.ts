// Reading the shown folders again: after a change the page made, after an undo (the folders it touched),
// or with removed paths taken out of the listings at once.
import { locationHooks } from './hooks'
import { isProviderLocation, isVirtualLocation, locationKey, parentLocation, sameLocation } from '../../platform/locationRules'
import { countEntries, type PageListing } from './pageListing'
import { announceFolderChanges } from './folderChanges'
import { listingCache, paneState, primaryPaneState, secondaryPaneState, setPaneListing, showHiddenState, type PaneId } from './state'
import { navigateTo, listSecondary } from './navigation'

export async function refreshPrimary(): Promise<void> {
  const location = primaryPaneState.location
  if (!location) return
  listingCache.drop(location)
  await navigateTo(location, { syncOpenState: false, recordHistory: false, recordVisit: false, bypassListingCache: true })
  await locationHooks.refreshDrill?.('primary')
}

export interface RefreshRequest {
  invalidateEntryPaths?: string[]
  invalidateDirs?: string[]
  includeSecondary?: boolean
  reloadCurrent?: boolean
}

export async function refreshListings(request: RefreshRequest = {}): Promise<void> {
  const changed: string[] = []
  for (const path of request.invalidateEntryPaths ?? []) {
    const parent = parentLocation(path)
    if (parent) {
      listingCache.drop(parent)
      changed.push(parent)
    }
  }
  for (const dir of request.invalidateDirs ?? []) {
    if (!dir) continue
    listingCache.drop(dir)
    changed.push(dir)
  }
  if (request.reloadCurrent === false) {
    announceFolderChanges(changed)
    return
  }
  changed.push(primaryPaneState.location)
  await refreshPrimary()
  if (secondaryPaneState.location && (request.includeSecondary || changed.some((dir) => sameLocation(dir, secondaryPaneState.location)))) {
    changed.push(secondaryPaneState.location)
    listingCache.drop(secondaryPaneState.location)
    await listSecondary(secondaryPaneState.location)
    await locationHooks.refreshDrill?.('secondary')
  }
  announceFolderChanges(changed.filter((dir) => !isVirtualLocation(dir) && !isProviderLocation(dir)))
}

// What an undo touched: `currentPaths` are where the items are now, `sourcePaths` where moved items came
// from, `createdPaths` what a copy made.
export interface UndoTouch {
  kind: 'rename' | 'move' | 'copy' | 'create' | 'delete' | string
  currentPaths?: string[]
  sourcePaths?: string[]
  createdPaths?: string[]
  paths?: string[]
}

export function foldersTouchedBy(record: UndoTouch): string[] {
  const parents = (paths: string[] | undefined) => (paths ?? []).map((p) => parentLocation(p)).filter((p): p is string => !!p && !isVirtualLocation(p))
  switch (record.kind) {
    case 'rename':
      return parents(record.currentPaths ?? record.paths)
    case 'move':
      return [...parents(record.currentPaths ?? record.paths), ...parents(record.sourcePaths)]
    case 'copy':
      return parents(record.createdPaths ?? record.paths)
    case 'create':
    case 'delete':
      return parents(record.paths ?? record.currentPaths)
    default:
      return parents(record.paths)
  }
}

export function refreshAfterUndo(record: UndoTouch, includeSecondary = false): Promise<void> {
  return refreshListings({ invalidateDirs: foldersTouchedBy(record), includeSecondary })
}

export function removeFromListings(paths: string[]): void {
  const keys = new Set(paths.map(locationKey).filter(Boolean))
  if (!keys.size) return
  for (const id of ['primary', 'secondary'] as PaneId[]) {
    const listing = paneState(id).listing
    if (!listing) continue
    const entries = listing.entries.filter((e) => !keys.has(locationKey(e.path)))
    if (entries.length === listing.entries.length) continue
    const changed: PageListing = { ...listing, entries, ...countEntries(entries) }
    setPaneListing(id, changed)
    listingCache.replace(changed.path, showHiddenState.value, changed)
  }
}
