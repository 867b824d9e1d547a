// The page-wide state of the two panes, the listing cache and the show-hidden flag.
import { markRaw, reactive } from 'vue'
import { ListingCache } from './listingCache'
import type { PageEntry, PageListing } from './pageListing'

export type PaneId = 'primary' | 'secondary'

export interface PaneState {
  location: string
  listing: PageListing | null
  error: string | null
  loading: boolean
}

const emptyPane = (): PaneState => ({ location: '', listing: null, error: null, loading: false })

export const primaryPaneState = reactive<PaneState>(emptyPane())
export const secondaryPaneState = reactive<PaneState>(emptyPane())

export const paneLayout = reactive<{ dualPane: boolean; activePane: PaneId }>({ dualPane: false, activePane: 'primary' })

export const paneState = (pane: PaneId): PaneState => (pane === 'primary' ? primaryPaneState : secondaryPaneState)

// Listings can hold a hundred thousand entries: they are kept out of Vue's deep reactivity and replaced whole.
export function setPaneListing(pane: PaneId, listing: PageListing | null): void {
  paneState(pane).listing = listing ? markRaw(listing) : null
}

export const listingCache = new ListingCache()

// Rows that replace a pane's listing while an in-folder search or drill-through runs (kept raw, replaced
// whole). `null` shows the listing.
export const paneSourceOverride = reactive<{ primary: PageEntry[] | null; secondary: PageEntry[] | null }>({ primary: null, secondary: null })

export function setPaneSourceOverride(pane: PaneId, entries: PageEntry[] | null): void {
  paneSourceOverride[pane] = entries ? markRaw(entries) : null
}

// The first rows of a large folder's answer, shown by the primary pane while the rest of the answer is read
// (see navigateTo): `entries` are the answer's first entries, `total` its count of entries.
export interface FirstRows {
  request: number
  path: string
  entries: readonly PageEntry[]
  total: number
}
export const paneFirstRows = reactive<{ primary: FirstRows | null }>({ primary: null })

export const showHiddenState = reactive<{ value: boolean }>({ value: false })

export function resetPanesForTests(): void {
  Object.assign(primaryPaneState, emptyPane())
  Object.assign(secondaryPaneState, emptyPane())
  paneLayout.dualPane = false
  paneLayout.activePane = 'primary'
  showHiddenState.value = false
  listingCache.clear()
  paneSourceOverride.primary = null
  paneSourceOverride.secondary = null
  paneFirstRows.primary = null
}
