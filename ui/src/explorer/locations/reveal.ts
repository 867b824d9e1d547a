// Showing items in the explorer: their folder in a tab of its own, the items selected and scrolled to.
import { setSelection } from '../selection'
import { locationHooks } from './hooks'
import { isGuideLocation, locationKey, parentLocation, sameLocation } from '../../platform/locationRules'
import { primaryPaneState } from './state'
import { afterTabsRestored, navigateTo, openPathInTab } from './navigation'

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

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
  for (let waited = 0; waited <= 3000; waited += 40) {
    if (primaryPaneState.listing && sameLocation(primaryPaneState.listing.path, parent)) break
    await sleep(40)
  }
  const listing = primaryPaneState.listing
  if (!listing || !sameLocation(listing.path, parent)) return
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
