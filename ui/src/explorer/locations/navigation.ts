// Going to locations in the two panes: the primary pane's navigation to each kind of location, the
// secondary pane, going up, the default and home locations, and the show-hidden flag (opening entries is
// in opening.ts, reading folders again in refresh.ts, revealing items in reveal.ts).
import { markRaw } from 'vue'
import { perfSpan } from '../../boot/perfProbe'
import { markStartupOnce } from '../../boot/startupMarks'
import { navigatorDefaultPath, navigatorParent, navigatorUserFolders } from '../../ipc/navigator'
import { openRecycleBinSystem } from '../../ipc/openWith'
import { currentPlatformCapabilities } from '../../platform/platformCapabilities'
import { getCachedSettingsValues, saveSettingsPatch } from '../../stores/settingsCache'
import { showErrorToast } from '../../components/hosts/toasts'
import { i18n } from '../../i18n'
import { applyFolderView } from '../viewState'
import { locationHooks, type TabType } from './hooks'
import {
  canonicalProviderLocation,
  GUIDE_LOCATION,
  isGuideLocation,
  isInsideLocation,
  isProviderLocation,
  isProviderSearchLocation,
  isRecycleBinLocation,
  isSlashPath,
  isVirtualLocation,
  locationDisplayName,
  locationKey,
  normalizeLocation,
  parentLocation,
  RECYCLE_BIN_LOCATION,
  sameLocation,
} from '../../platform/locationRules'
import type { PageListing } from './pageListing'
import { listRecycleBin } from './recycleListing'
import { sayPaneError } from '../../ipc/backendText'
import { recordFolderVisit } from './stores'
import { listingCache, paneFirstRows, paneLayout, primaryPaneState, secondaryPaneState, setPaneListing, showHiddenState } from './state'
import { afterPaint, dropFirstRows, firstRowsFit, listFolder, listProvider, readLinksOf } from './folderListing'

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
export const afterTabsRestored = () => locationHooks.restoreOpenState?.().catch(() => false)

export async function openDirInNavigator(path: string): Promise<void> {
  await afterTabsRestored()
  await locationHooks.showExplorerRoute?.()
  await openPathInTab(path)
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
