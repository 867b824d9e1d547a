// Reading a pane's listing from the back end: a provider's folder, a local folder (the first rows of a
// large answer offered before the rest is read), and the links of a listing read afterwards.
import { nextTick } from 'vue'
import { perfSpan } from '../../boot/perfProbe'
import { navigatorListRaw, type NavListing } from '../../ipc/navigator'
import { providerList } from '../../ipc/providers'
import { rawResult, type RawAnswer } from '../../ipc/client'
import { baseCollator, compareEntries, typeFilterActive, viewState } from '../viewState'
import { canonicalProviderLocation, isGuideLocation, isRelativeLocalPath, PROVIDER_ROOT, sameLocation } from '../../platform/locationRules'
import { fromNavListing, fromProviderListing, type ListingResult, type PageListing } from './pageListing'
import { withLinksRead } from './linkReading'
import { answerInPageOrder, listingEntryCount, readListingHead } from './listingHead'
import { listingCache, paneFirstRows, paneSourceOverride, paneState, primaryPaneState, setPaneListing, showHiddenState, type PaneId } from './state'

export async function listProvider(location: string): Promise<ListingResult> {
  const uri = location.trim() ? canonicalProviderLocation(location) : PROVIDER_ROOT
  const r = await providerList(uri)
  if (!r.ok) return { ok: false, error: r.error || 'provider_list failed' }
  const turned = fromProviderListing(r.value)
  if ('error' in turned) return { ok: false, error: turned.error || 'provider_list failed' }
  return { ok: true, listing: turned.listing }
}

// A folder answer of at least this many characters has its first rows shown before it is read whole
// (see navigateTo), and this many of its entries are read for them: more than the first screen of any
// view mode needs.
export const FIRST_ROWS_MIN_TEXT = 1 << 20
export const FIRST_ROWS_COUNT = 1000

// The number of entries of a listing's answer, read without parsing a text answer whole.
function answerEntryCount(raw: RawAnswer): number {
  if ('text' in raw) return listingEntryCount(raw.text)
  return raw.result.ok ? ((raw.result.value as NavListing).entries?.length ?? 0) : 0
}

// Lists a folder. `showFirst`, when given, is offered the first entries of a large answer (and its text)
// before the rest is read; it resolves once they are shown, to false when the listing is no longer wanted
// (the listing is then null).
export async function listFolder(
  path: string,
  pane: PaneId,
  showFirst?: (first: PageListing, text: string) => Promise<boolean>,
): Promise<ListingResult | null> {
  // Said as the back end says it of a path that is not there: a relative path names no folder here.
  if (isRelativeLocalPath(path)) return { ok: false, error: `Path does not exist: ${path}` }
  const raw = await perfSpan(
    'navigator_list',
    () => navigatorListRaw(path, showHiddenState.value),
    (answer) => ({
      path,
      n: answer ? answerEntryCount(answer) : 0,
      ...(pane === 'secondary' ? { pane: 'secondary' } : {}),
    }),
  )
  if ('text' in raw && showFirst && raw.text.length >= FIRST_ROWS_MIN_TEXT) {
    const head = readListingHead(raw.text, FIRST_ROWS_COUNT)
    if (head && !head.complete && !(await showFirst(fromNavListing(head.listing, path), raw.text))) return null
  }
  const r = rawResult(raw)
  if (!r.ok) return { ok: false, error: r.error }
  return { ok: true, listing: fromNavListing(r.value as NavListing, path) }
}

// The first rows stand for the list's first screen only where the view shows the entries in the answer's
// order (folders first, then by name), nothing else takes the listing's place, and the answer's order is the
// page's (see answerInPageOrder). A folder read again while it is shown keeps its rows (and its scroll
// position) until the new listing is there.
export function firstRowsFit(first: PageListing, text: string): boolean {
  const pane = primaryPaneState
  if (paneSourceOverride.primary || isGuideLocation(pane.location)) return false
  if ((pane.listing && sameLocation(pane.listing.path, first.path)) || sameLocation(pane.location, first.path)) return false
  if (viewState.sortColumn !== 'name' || viewState.sortDirection !== 'asc' || viewState.groupBy !== 'none') return false
  if (typeFilterActive({ categories: viewState.typeFilterCategories, extensions: viewState.typeFilterExtensions })) return false
  const entries = first.entries
  for (let i = 1; i < entries.length; i++) if (compareEntries(entries[i - 1], entries[i], 'name', 'asc') > 0) return false
  return answerInPageOrder(text, baseCollator())
}

// Takes away the first rows that navigation `request` showed (any, without one).
export function dropFirstRows(request?: number): void {
  if (request === undefined || paneFirstRows.primary?.request === request) paneFirstRows.primary = null
}

// Resolves once the rows just set are painted: after the next frame, or after a while where no frame comes
// (a page that is not shown). The wait starts when the update of the rows is done, which can take longer
// than a frame on a loaded machine.
export const afterPaint = async () => {
  await nextTick()
  await new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, 500)
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer)
        resolve()
      }, 0),
    )
  })
}

// Links to folders become folders and broken links are marked once their targets are read (in the cache
// too, so the folder shows them so when it comes back).
export function readLinksOf(pane: PaneId, listing: PageListing): void {
  const shown = showHiddenState.value
  void withLinksRead(listing).then((read) => {
    if (!read) return
    listingCache.replace(read.path, shown, read)
    if (paneState(pane).listing === listing) setPaneListing(pane, read)
  })
}
