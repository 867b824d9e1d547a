// Showing items in the explorer: their folder in a tab of its own, the items selected and scrolled to.
import { watch } from 'vue'
import { setSelection } from '../selection'
import { locationHooks } from './hooks'
import { isGuideLocation, locationKey, parentLocation, sameLocation } from '../../platform/locationRules'
import type { PageListing } from './pageListing'
import { primaryPaneState } from './state'
import { afterTabsRestored, navigateTo, openPathInTab } from './navigation'

// How long a reveal waits at most for the listing of its folder: far above what a large folder on a loaded
// machine takes, so only a listing that never comes reaches it.
export const REVEAL_LISTING_CAP_MS = 120_000

// The primary pane's listing of `location` once it is shown; null when the pane settles on something else
// first (another folder, or an error for this one), or when the cap passes.
function listingShownFor(location: string, cap = REVEAL_LISTING_CAP_MS): Promise<PageListing | null> {
  const pane = primaryPaneState
  const decided = (): { listing: PageListing | null } | null => {
    if (pane.listing && sameLocation(pane.listing.path, location)) return { listing: pane.listing }
    if (!pane.loading && (pane.error !== null || !sameLocation(pane.location, location))) return { listing: null }
    return null
  }
  const now = decided()
  if (now) return Promise.resolve(now.listing)
  return new Promise((resolve) => {
    const finish = (listing: PageListing | null) => {
      clearTimeout(timer)
      stop()
      resolve(listing)
    }
    const timer = setTimeout(() => finish(null), cap)
    const stop = watch(
      () => [pane.listing, pane.loading, pane.error, pane.location],
      () => {
        const later = decided()
        if (later) finish(later.listing)
      },
    )
  })
}

export async function revealItemsInNavigator(paths: string[], options: { select?: boolean; appendTab?: boolean } = {}): Promise<void> {
  const list = paths.map((p) => p ?? '').filter(Boolean)
  if (!list.length) return
  const parent = parentLocation(list[0])
  await afterTabsRestored()
  await locationHooks.showExplorerRoute?.()
  if (!parent || isGuideLocation(parent)) {
    await openPathInTab(list[0])
    return
  }
  if (options.appendTab && locationHooks.openNewTab) await locationHooks.openNewTab(parent)
  else if (!sameLocation(primaryPaneState.location, parent) && locationHooks.openPathInTab) await locationHooks.openPathInTab(parent)
  await navigateTo(parent, { syncOpenState: false, recordHistory: false, bypassListingCache: true })
  if (options.select === false) return
  // The listing may still be on its way (a tab opened for it reads it too): wait for it to arrive.
  const listing = await listingShownFor(parent)
  if (!listing) return
  const byKey = new Map(listing.entries.map((e) => [locationKey(e.path), e.path]))
  const chosen: string[] = []
  for (const p of list) {
    const hit = byKey.get(locationKey(p))
    if (hit && !chosen.includes(hit)) chosen.push(hit)
  }
  if (!chosen.length) return
  setSelection(chosen, chosen[0])
  scrollSelectionIntoView(chosen[0])
}

// Hooks a list can set so that a row outside its rendered window is scrolled to before it is looked up.
let scrollToPathHandler: ((path: string) => void) | null = null
export function registerScrollToPath(handler: ((path: string) => void) | null): void {
  scrollToPathHandler = handler
}

export function scrollSelectionIntoView(path: string, tries = 10): void {
  if (typeof document === 'undefined') return
  scrollToPathHandler?.(path)
  let left = tries
  const step = () => {
    const rows = document.querySelectorAll<HTMLElement>('[data-entry-path]')
    for (const row of rows) {
      if (row.dataset.entryPath === path) {
        row.scrollIntoView({ block: 'nearest' })
        return
      }
    }
    if (--left > 0) requestAnimationFrame(step)
  }
  requestAnimationFrame(step)
}
