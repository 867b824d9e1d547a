// Going to locations in the two panes, opening entries, refreshing listings and revealing items.
import { markRaw, nextTick, watch } from 'vue'
import { perfSpan } from '../../boot/perfProbe'
import { markStartupOnce } from '../../boot/startupMarks'
import { navigatorDefaultPath, navigatorListRaw, navigatorParent, navigatorStat, navigatorUserFolders, type NavListing } from '../../ipc/navigator'
import { ideOpenPath, openNativeOpenWithDialog, openPathDefault, openRecycleBinSystem, openTorrentData, openTorrentTarget } from '../../ipc/openWith'
import { providerDownload, providerList, providerResolve } from '../../ipc/providers'
import { openUrl } from '../../ipc/window'
import { rawResult, shellRequest, type RawAnswer } from '../../ipc/client'
import { currentPlatformCapabilities } from '../../stores/platformCapabilities'
import { getCachedSettingsValues, saveSettingsPatch } from '../../stores/settingsCache'
import { showErrorToast } from '../../components/hosts/toasts'
import { i18n } from '../../i18n'
import { setSelection } from '../selection'
import { applyFolderView, baseCollator, compareEntries, typeFilterActive, viewState } from '../viewState'
import { locationHooks, type TabType } from './hooks'
import {
  canonicalProviderLocation,
  GUIDE_LOCATION,
  isGuideLocation,
  isInsideLocation,
  isProviderLocation,
  isProviderSearchLocation,
  isRecycleBinLocation,
  isRelativeLocalPath,
  isSlashPath,
  isVirtualLocation,
  locationDisplayName,
  locationKey,
  normalizeLocation,
  parentLocation,
  PROVIDER_ROOT,
  RECYCLE_BIN_LOCATION,
  sameLocation,
} from './locationRules'
import { countEntries, fromNavListing, fromProviderListing, type ListingResult, type PageEntry, type PageListing } from './pageListing'
import { announceFolderChanges } from './folderChanges'
import { withLinksRead } from './linkReading'
import { listRecycleBin } from './recycleListing'
import { SaidError, pageSaid, sayPaneError } from '../../ipc/backendText'
import { recordFolderVisit } from './stores'
import { answerInPageOrder, listingEntryCount, readListingHead } from './listingHead'
import {
  listingCache,
  paneFirstRows,
  paneLayout,
  paneSourceOverride,
  paneState,
  primaryPaneState,
  secondaryPaneState,
  setPaneListing,
  showHiddenState,
  type PaneId,
} from './state'

export const PROVIDER_SEARCH_BLOCKED = 'PROVIDER_SEARCH_BLOCKED'

export interface NavigateOptions {
  syncOpenState?: boolean
  recordHistory?: boolean
  recordVisit?: boolean
  bypassListingCache?: boolean
}

let primaryRequest = 0

// The newest primary navigation's number; answers of older ones are dropped.
export const currentPrimaryRequest = () => primaryRequest

async function listProvider(location: string): Promise<ListingResult> {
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
async function listFolder(path: string, pane: PaneId, showFirst?: (first: PageListing, text: string) => Promise<boolean>): Promise<ListingResult | null> {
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
function firstRowsFit(first: PageListing, text: string): boolean {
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
function dropFirstRows(request?: number): void {
  if (request === undefined || paneFirstRows.primary?.request === request) paneFirstRows.primary = null
}

// Resolves once the rows just set are painted: after the next frame, or after a while where no frame comes
// (a page that is not shown). The wait starts when the update of the rows is done, which can take longer
// than a frame on a loaded machine.
const afterPaint = async () => {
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
function readLinksOf(pane: PaneId, listing: PageListing): void {
  const shown = showHiddenState.value
  void withLinksRead(listing).then((read) => {
    if (!read) return
    listingCache.replace(read.path, shown, read)
    if (paneState(pane).listing === listing) setPaneListing(pane, read)
  })
}

async function openSystemRecycleBin(): Promise<string | null> {
  const r = await openRecycleBinSystem()
  if (!r.ok) return r.error
  if (!r.value?.success && r.value?.error) return r.value.error
  return null
}

// A local path as the address shows it: "." and ".." resolved by their text, so that following "up -> .."
// or typing "/a/b/.." shows "/a" in the address and the crumbs. Other text is kept byte for byte.
const shownForm = (location: string) => (isSlashPath(location) ? normalizeLocation(location) : location)

// One navigation of the primary pane: what it was asked for and where the pane was when it started.
interface Navigation {
  text: string
  request: number
  previous: string
  previousKey: string
  syncOpenState: boolean
  recordHistory: boolean
  recordVisit: boolean
  bypassListingCache: boolean
  // False once a newer navigation has started.
  current: () => boolean
}

// How going to a location ended. `arrived`: the pane shows `at`, with its rows or with none and the error;
// `visit` records the visit, and `folder` marks a local folder's listing, whose remembered view is applied
// and, when it was read afresh rather than taken from the cache, whose links are read and drill-through is
// checked. `kept`: going there failed and the pane keeps the last good folder, saying why. `none`: nothing
// further changes (a newer navigation took over, the guide was shown already, the desktop's trash opened).
type Arrival =
  | { kind: 'arrived'; at: string; type: TabType; listing: PageListing | null; error: string | null; visit?: boolean; folder?: 'cached' | 'read' }
  | { kind: 'kept'; error: string }
  | { kind: 'none' }

const NO_ARRIVAL: Arrival = { kind: 'none' }
const failedAt = (at: string, type: TabType, error: string): Arrival => ({ kind: 'arrived', at, type, listing: null, error })

export async function navigateTo(location: string, options: NavigateOptions = {}): Promise<void> {
  const pane = primaryPaneState
  const text = shownForm(location ?? '')
  if (!text) return
  if (isProviderSearchLocation(text)) {
    pane.loading = false
    pane.error = PROVIDER_SEARCH_BLOCKED
    return
  }
  const syncOpenState = options.syncOpenState ?? true
  const request = ++primaryRequest
  const nav: Navigation = {
    text,
    request,
    previous: pane.location,
    previousKey: locationKey(pane.location),
    syncOpenState,
    recordHistory: options.recordHistory ?? syncOpenState,
    recordVisit: options.recordVisit ?? true,
    bypassListingCache: options.bypassListingCache ?? false,
    current: () => request === primaryRequest,
  }
  dropFirstRows()

  const drillRoot = locationHooks.drillRoot?.('primary')
  if (drillRoot && !isInsideLocation(text, drillRoot)) locationHooks.stopDrill?.('primary')

  // Whatever ends the navigation, the pane is not left loading by it.
  try {
    let arrival: Arrival
    if (isGuideLocation(text)) arrival = goToGuide(nav)
    else if (isRecycleBinLocation(text)) arrival = await goToRecycleBin(nav)
    else if (isProviderLocation(text)) arrival = await goToProvider(nav)
    else arrival = await goToFolder(nav)
    await arrive(nav, arrival)
  } finally {
    if (nav.current()) pane.loading = false
  }
}

function goToGuide(nav: Navigation): Arrival {
  const pane = primaryPaneState
  setPaneListing('primary', null)
  pane.error = null
  pane.loading = false
  if (isGuideLocation(nav.previous)) return NO_ARRIVAL
  return { kind: 'arrived', at: GUIDE_LOCATION, type: 'guide', listing: null, error: null }
}

// The desktop's own trash window is opened where there is one. Where there is none, the page lists the
// trash itself; a pane already showing those rows lists them again (a refresh).
async function goToRecycleBin(nav: Navigation): Promise<Arrival> {
  const pane = primaryPaneState
  pane.loading = false
  if (!isRecycleBinLocation(nav.previous) || !pane.listing) {
    const failure = await openSystemRecycleBin()
    if (!nav.current() || !failure) return NO_ARRIVAL
  }
  pane.loading = true
  const listed = await listRecycleBin()
  if (!nav.current()) return NO_ARRIVAL
  if (!listed.ok) return failedAt(RECYCLE_BIN_LOCATION, 'directory', listed.error)
  return { kind: 'arrived', at: RECYCLE_BIN_LOCATION, type: 'directory', listing: listed.listing, error: null }
}

async function goToProvider(nav: Navigation): Promise<Arrival> {
  const pane = primaryPaneState
  pane.loading = true
  pane.error = null
  const listed = await listProvider(nav.text)
  if (!nav.current()) return NO_ARRIVAL
  if (!listed.ok) return failedAt(canonicalProviderLocation(nav.text), 'provider', listed.error)
  const { listing } = listed
  const error = listing.error && listing.error.trim() ? listing.error : null
  return { kind: 'arrived', at: listing.path, type: 'provider', listing, error, visit: true }
}

async function goToFolder(nav: Navigation): Promise<Arrival> {
  const pane = primaryPaneState
  pane.error = null
  // A cached listing is shown at once; one that is no longer fresh stays on screen while the folder is
  // read again, in place of the rows the pane had, which come back if the folder then fails to list.
  let replaced: { listing: PageListing | null } | null = null
  if (!nav.bypassListingCache) {
    const hit = listingCache.get(nav.text, showHiddenState.value)
    if (hit) {
      const at = hit.listing.path
      if (listingCache.isFresh(hit)) return { kind: 'arrived', at, type: 'directory', listing: hit.listing, error: null, visit: true, folder: 'cached' }
      replaced = { listing: pane.listing }
      setPaneListing('primary', hit.listing)
      pane.location = at
      if (locationKey(at) !== nav.previousKey) locationHooks.clearFolderSearch?.('primary')
    }
  }

  pane.loading = true
  // A large folder's first rows are painted before its whole answer is read. Until then the pane keeps its
  // listing and location (the selection, the counts, the cache and the tree go on the whole listing); the
  // rows are shown only, and a newer navigation drops them with the answer.
  const showFirst = async (first: PageListing, answer: string) => {
    if (!nav.current() || typeof document === 'undefined' || document.hidden || !firstRowsFit(first, answer)) return nav.current()
    paneFirstRows.primary = markRaw({ request: nav.request, path: first.path, entries: first.entries, total: first.dirCount + first.fileCount })
    await afterPaint()
    return nav.current()
  }
  const listed = await listFolder(nav.text, 'primary', showFirst)
  markStartupOnce('navigator:first_listed')
  dropFirstRows(nav.request)
  if (!nav.current() || !listed) return NO_ARRIVAL
  if (listed.ok) {
    listingCache.set(listed.listing.path, showHiddenState.value, listed.listing)
    return { kind: 'arrived', at: listed.listing.path, type: 'directory', listing: listed.listing, error: null, visit: true, folder: 'read' }
  }
  // Going elsewhere failed: the pane keeps the last good folder (tab, crumbs and rows) and says why. With
  // no good folder to keep, or when the folder shown is the one that failed, no rows are left to act on.
  const kept = replaced ? replaced.listing : pane.listing
  if (nav.previous && kept && !isGuideLocation(nav.previous) && !sameLocation(nav.previous, nav.text)) {
    if (replaced) {
      setPaneListing('primary', kept)
      pane.location = nav.previous
    }
    return { kind: 'kept', error: listed.error }
  }
  return failedAt(nav.text, 'directory', listed.error)
}

// The step every kind of location ends with: the pane shows where it arrived, and the tab, the history,
// the folder search and the visits follow it; or the pane stays where it was and says why.
async function arrive(nav: Navigation, arrival: Arrival): Promise<void> {
  const pane = primaryPaneState
  if (arrival.kind === 'none') return
  if (arrival.kind === 'kept') {
    pane.error = null
    const why = sayPaneError(arrival.error, nav.text)
    showErrorToast({ text: i18n.global.t('navigator.openFailed', { path: nav.text, error: why.text }), details: why.details })
    return
  }
  const { at, listing, folder } = arrival
  setPaneListing('primary', listing)
  if (listing && folder === 'read') readLinksOf('primary', listing)
  pane.location = at
  pane.error = arrival.error
  if (folder === 'read') {
    const drillRoot = locationHooks.drillRoot?.('primary')
    if (drillRoot && !isInsideLocation(at, drillRoot)) locationHooks.stopDrill?.('primary')
  }
  pane.loading = false
  if (arrival.visit && nav.recordVisit) recordFolderVisit(at, true)
  if (locationKey(at) !== nav.previousKey) locationHooks.clearFolderSearch?.('primary')
  if (nav.recordHistory && nav.previous && !sameLocation(nav.previous, at)) locationHooks.recordHistory?.(nav.previous, at)
  if (nav.syncOpenState) {
    const name = arrival.type === 'guide' ? 'Guide' : locationDisplayName(at)
    locationHooks.syncOpenState?.({ path: at, name, type: arrival.type })
  }
  if (folder) await applyFolderView(at, nav.current)
}

export async function switchToLocation(location: string): Promise<void> {
  const text = shownForm(location ?? '')
  if (!text) return
  const pane = primaryPaneState
  await perfSpan(
    'tab_switch',
    async () => {
      if (isRecycleBinLocation(text)) {
        await navigateTo(text, { syncOpenState: false, recordHistory: false })
        return
      }
      const changed = !sameLocation(pane.location, text)
      pane.location = isGuideLocation(text) ? GUIDE_LOCATION : text
      pane.error = null
      if (!isVirtualLocation(text) && !isProviderLocation(text)) {
        const hit = listingCache.get(text, showHiddenState.value)
        if (hit) {
          setPaneListing('primary', hit.listing)
          pane.loading = !listingCache.isFresh(hit)
        } else {
          pane.loading = true
          if (changed) setPaneListing('primary', null)
        }
      }
      await navigateTo(pane.location, { syncOpenState: false, recordHistory: false })
    },
    () => ({ path: text, n: pane.listing?.entries.length ?? 0 }),
  )
}

let secondaryRequest = 0

export async function listSecondary(location: string): Promise<void> {
  const pane = secondaryPaneState
  const text = shownForm(location ?? '')
  if (!text) return
  if (isProviderSearchLocation(text)) {
    pane.error = PROVIDER_SEARCH_BLOCKED
    return
  }
  const request = ++secondaryRequest
  const previousKey = locationKey(pane.location)
  pane.loading = true
  pane.error = null
  const provider = isProviderLocation(text)
  // Without first rows to show, a folder's listing always comes.
  const listed = provider ? await listProvider(text) : (await listFolder(text, 'secondary'))!
  if (listed.ok && !provider) listingCache.set(listed.listing.path, showHiddenState.value, listed.listing)
  // A newer listing of this pane has started: its answer is the one to show.
  if (request !== secondaryRequest) return
  pane.loading = false
  if (!listed.ok) {
    setPaneListing('secondary', null)
    pane.error = listed.error
    pane.location = text
    return
  }
  const { listing } = listed
  setPaneListing('secondary', listing)
  if (!provider) readLinksOf('secondary', listing)
  pane.location = listing.path
  if (listing.error && listing.error.trim()) pane.error = listing.error
  if (locationKey(listing.path) !== previousKey) locationHooks.clearFolderSearch?.('secondary')
  const drill = locationHooks.drillRoot?.('secondary')
  if (drill && !isInsideLocation(listing.path, drill)) locationHooks.stopDrill?.('secondary')
}

export function setDualPane(on: boolean): void {
  paneLayout.dualPane = on
  if (on) {
    if (!secondaryPaneState.location && primaryPaneState.location) void listSecondary(primaryPaneState.location)
  } else {
    paneLayout.activePane = 'primary'
  }
}

export function openInSecondPane(path: string): Promise<void> {
  paneLayout.dualPane = true
  return listSecondary(path)
}

export async function goUp(): Promise<void> {
  const location = primaryPaneState.location
  if (!location || isGuideLocation(location)) return
  if (isRecycleBinLocation(location)) return navigateTo(GUIDE_LOCATION)
  const parent = parentLocation(location)
  if (parent) return navigateTo(parent)
  if (isProviderLocation(location)) return navigateTo(GUIDE_LOCATION)
  const r = await navigatorParent(location)
  return navigateTo(r.ok && r.value ? r.value : GUIDE_LOCATION)
}

// The default folder asked for while the page starts (beside the saved tabs), so that a first start with
// no saved tab lists it without a further round trip. Taken by the first default location of the start-up
// only; once the start-up has restored its tabs it is dropped, and later defaults are asked for afresh.
let startupDefaultPath: ReturnType<typeof navigatorDefaultPath> | null = null
export function prefetchStartupDefaultPath(): void {
  startupDefaultPath = navigatorDefaultPath()
}
export function dropStartupDefaultPath(): void {
  startupDefaultPath = null
}

export async function openDefaultLocation(): Promise<void> {
  const pane = primaryPaneState
  pane.loading = true
  const prefetched = startupDefaultPath
  startupDefaultPath = null
  const r = await (prefetched ?? navigatorDefaultPath())
  markStartupOnce('navigator:default_path')
  if (r.ok && r.value) return navigateTo(r.value)
  pane.loading = false
  pane.error = r.ok ? 'Could not resolve a default browse path' : r.error
}

// Where "home" leads: the configured default location, the back end's default path, the user's home
// folder, and finally the file-system root of this host.
export async function homeLocation(): Promise<string> {
  const configured = getCachedSettingsValues()?.['core.defaultLocation']
  if (typeof configured === 'string' && configured.trim()) return configured.trim()
  const r = await navigatorDefaultPath()
  if (r.ok && r.value) return r.value
  const folders = await navigatorUserFolders()
  if (folders.ok && folders.value?.home) return folders.value.home
  const caps = currentPlatformCapabilities()
  return caps.pathSeparator === '/' || caps.driveLetters === false ? '/' : 'C:\\'
}

export async function openPathInTab(location: string): Promise<void> {
  if (locationHooks.openPathInTab) await locationHooks.openPathInTab(location)
  else await switchToLocation(location)
}

// The saved tabs are restored once per page, also when the page starts on another view: a folder opened
// from there before that has happened would be replaced by them.
const afterTabsRestored = () => locationHooks.restoreOpenState?.().catch(() => false)

export async function openDirInNavigator(path: string): Promise<void> {
  await afterTabsRestored()
  await locationHooks.showExplorerRoute?.()
  await openPathInTab(path)
}

export const isLinkEntry = (entry: PageEntry) => entry.isLink === true || entry.name.toLowerCase().endsWith('.lnk')

async function throwUnlessOpened(r: Awaited<ReturnType<typeof openPathDefault>>, fallback: string): Promise<void> {
  if (!r.ok) throw new Error(r.error || fallback)
  if (!r.value?.success) throw new Error(r.value?.error || fallback)
}

export const FILE_ACTIONS = ['systemDefault', 'openWithDialog', 'reveal', 'vscode', 'cursor', 'trae', 'qoder', 'none'] as const

export function fileDoubleClickAction(): (typeof FILE_ACTIONS)[number] {
  const value = getCachedSettingsValues()?.['core.fileDoubleClickAction']
  return (FILE_ACTIONS as readonly string[]).includes(value as string) ? (value as (typeof FILE_ACTIONS)[number]) : 'systemDefault'
}

export async function openFile(path: string): Promise<void> {
  const action = fileDoubleClickAction()
  if (action === 'none') return
  if (action === 'openWithDialog') {
    const r = await openNativeOpenWithDialog(path)
    if (!r.ok) throw new Error(r.error)
    if (!r.value?.success && r.value?.error) throw new Error(r.value.error)
    return
  }
  if (action === 'reveal') {
    const r = await shellRequest<null>('opener.revealItemInDir', { paths: [path] })
    // A host without its own reveal shows the item in this window.
    if (!r.ok) await revealItemsInNavigator([path])
    return
  }
  if (action !== 'systemDefault') {
    const r = await ideOpenPath(action, path)
    if (!r.ok) throw new Error(r.error)
    if (!r.value?.success && r.value?.error) throw new Error(r.value.error)
    return
  }
  await throwUnlessOpened(await openPathDefault(path), 'Failed to open path')
}

// The message of opening a link whose target cannot be reached, by the back end's reason.
export function unreachableLinkMessageKey(error: string | null | undefined): string {
  if (error === 'LINK_TARGET_LOOP') return 'navigator.linkTargetLoop'
  if (error === 'LINK_TARGET_DENIED') return 'navigator.linkTargetDenied'
  if (error === 'LINK_TARGET_UNREADABLE') return 'navigator.linkTargetUnreadable'
  return 'navigator.linkTargetMissing'
}

// Opens a list entry: folders are navigated to, files opened with the double-click action.
export async function openEntry(entry: PageEntry): Promise<void> {
  if (isLinkEntry(entry) && entry.linkTarget && entry.linkTarget.trim()) {
    // A link read as a folder is followed at once; a broken one says so.
    if (entry.kind === 'dir') return navigateTo(entry.linkTarget)
    if (entry.linkBroken) throw new SaidError(pageSaid(i18n.global.t(unreachableLinkMessageKey(entry.linkTargetError), { target: entry.linkTarget })))
    // A link is followed when its target is a folder; a link to a file is opened like a file.
    const stat = await navigatorStat(entry.linkTarget)
    if (stat.ok && stat.value?.kind === 'dir') return navigateTo(entry.linkTarget)
    if (!stat.ok && isProviderLocation(entry.linkTarget)) return navigateTo(entry.linkTarget)
    if (!stat.ok) throw new Error(stat.error)
    return openFile(entry.path)
  }
  if (entry.kind === 'dir') return navigateTo(entry.path)
  if (isProviderLocation(entry.path) || isProviderLocation(primaryPaneState.location)) return openProviderItem(entry.path)
  return openFile(entry.path)
}

function stringField(record: Record<string, unknown> | null | undefined, key: string): string {
  const v = record?.[key]
  return typeof v === 'string' ? v.trim() : ''
}

export async function openProviderItem(uri: string): Promise<void> {
  const r = await providerResolve(uri)
  if (!r.ok) throw new Error(r.error)
  const answer = r.value ?? {}
  // A blank local path is none; any other is the back end's path and is used as it is (a name may end with a
  // blank on this host).
  const localPath = answer.localPath ?? ''
  if (localPath.trim()) return revealItemsInNavigator([localPath])
  const args = answer.actionArgs ?? {}
  if (answer.action === 'download') {
    const d = await providerDownload(uri)
    if (!d.ok) throw new Error(d.error)
    if (d.value?.error) throw new Error(d.value.error)
    const downloaded = d.value?.localPath ?? ''
    if (!d.value?.ok || !downloaded.trim()) throw new Error('Download did not return a local path')
    return revealItemsInNavigator([downloaded])
  }
  // Only a web address goes to the system's handler; any other scheme could open a local program or file.
  if (answer.action === 'open_url' && typeof args.url === 'string' && /^https?:\/\/[^/]/i.test(args.url.trim())) {
    const o = await openUrl(args.url)
    if (!o.ok) throw new Error(o.error)
    return
  }
  if (answer.action === 'push_to_downloads') {
    const magnet = stringField(args, 'magnetUrl')
    const torrent = stringField(args, 'torrentB64')
    const download = stringField(args, 'downloadUrl')
    const q = uri.indexOf('?')
    // An empty title is no title.
    const title = (q >= 0 ? new URLSearchParams(uri.slice(q + 1)).get('title') : null) || null
    if (magnet.startsWith('magnet:')) {
      return throwUnlessOpened(await openTorrentTarget(magnet, title), 'Failed to open magnet with the system default app')
    }
    if (torrent) {
      const name = stringField(args, 'torrentName') || title
      return throwUnlessOpened(await openTorrentData(name, torrent), 'Failed to open .torrent with the system default app')
    }
    if (/^https?:\/\//i.test(download)) return throwUnlessOpened(await openTorrentTarget(download, title), 'Failed to open torrent')
    throw new Error('This search result has no usable magnet or .torrent (the indexer may require login or an API key)')
  }
  throw new Error(answer.error || 'This provider item cannot be opened yet.')
}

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

export async function setShowHidden(on: boolean): Promise<void> {
  const before = showHiddenState.value
  showHiddenState.value = on
  await saveSettingsPatch({ 'core.showHidden': on })
  if (before !== on) listingCache.clear()
}

// Called whenever the settings document is applied: the show-hidden flag follows it, and a flip empties
// the cache because the cached listings were made with the other flag.
export function applyShowHiddenSetting(values: Record<string, unknown> | null): void {
  const next = values?.['core.showHidden'] === true
  if (next !== showHiddenState.value) {
    showHiddenState.value = next
    listingCache.clear()
  }
}
