// Page-side stores that other views read: drives, user folders, shell places, network shares, the
// recent visits with the quick-access list derived from them.
import { computed, reactive } from 'vue'
import { comparePageText } from '../../i18n/pageLocale'
import { visitStatsClear, visitStatsGet, visitStatsRecord, visitStatsRemove, type VisitDocument, type VisitRecord } from '../../ipc/favorites'
import {
  navigatorDiskSpace,
  navigatorListDrives,
  navigatorNetworkShares,
  navigatorShellPlaces,
  navigatorUserFolders,
  type DiskSpace,
  type DriveInfo,
  type NetworkShare,
  type ShellPlaces,
  type UserFolders,
} from '../../ipc/navigator'
import { currentPlatformCapabilities } from '../../platform/platformCapabilities'
import { getCachedSettingsValues } from '../../stores/settingsCache'

export const locationSources = reactive<{
  drives: DriveInfo[]
  userFolders: UserFolders | null
  shellPlaces: ShellPlaces | null
  networkShares: NetworkShare[]
  networkSharesLoading: boolean
  networkSharesLoaded: boolean
}>({ drives: [], userFolders: null, shellPlaces: null, networkShares: [], networkSharesLoading: false, networkSharesLoaded: false })

let drivesLoaded = false
let drivesPending: Promise<DriveInfo[]> | null = null

export function loadDrives(): Promise<DriveInfo[]> {
  if (drivesLoaded) return Promise.resolve(locationSources.drives)
  if (!drivesPending) {
    drivesPending = navigatorListDrives().then((r) => {
      drivesPending = null
      if (r.ok && Array.isArray(r.value)) {
        locationSources.drives = r.value
        drivesLoaded = true
      }
      return locationSources.drives
    })
  }
  return drivesPending
}

export async function loadUserFolders(): Promise<UserFolders | null> {
  const r = await navigatorUserFolders()
  locationSources.userFolders = r.ok ? r.value : null
  return locationSources.userFolders
}

export async function loadShellPlaces(): Promise<ShellPlaces | null> {
  const r = await navigatorShellPlaces()
  locationSources.shellPlaces = r.ok ? r.value : null
  return locationSources.shellPlaces
}

let sharesPending: Promise<NetworkShare[]> | null = null
export function loadNetworkShares(): Promise<NetworkShare[]> {
  if (locationSources.networkSharesLoaded && !sharesPending) return Promise.resolve(locationSources.networkShares)
  if (!sharesPending) {
    locationSources.networkSharesLoading = true
    sharesPending = navigatorNetworkShares().then((r) => {
      sharesPending = null
      if (r.ok && Array.isArray(r.value)) locationSources.networkShares = r.value
      locationSources.networkSharesLoading = false
      locationSources.networkSharesLoaded = r.ok
      return locationSources.networkShares
    })
  }
  return sharesPending
}

export async function loadLocationSources(): Promise<void> {
  await Promise.all([loadDrives(), loadUserFolders(), loadShellPlaces()])
}

const USER_FOLDER_ORDER = ['home', 'desktop', 'documents', 'downloads', 'pictures', 'music', 'videos'] as const

export function userFolderList(folders: UserFolders | null = locationSources.userFolders): { id: string; path: string }[] {
  if (!folders) return []
  const out: { id: string; path: string }[] = []
  for (const id of USER_FOLDER_ORDER) {
    const path = folders[id]
    if (typeof path === 'string' && path.trim()) out.push({ id, path })
  }
  return out
}

export async function diskSpaceOf(roots: string[]): Promise<Record<string, DiskSpace>> {
  const answers = await Promise.all(roots.map(async (path) => [path, await navigatorDiskSpace(path)] as const))
  const out: Record<string, DiskSpace> = {}
  for (const [path, r] of answers) if (r.ok && r.value) out[path] = r.value
  return out
}

// Recent visits and quick access.
export const visitState = reactive<{ document: VisitDocument }>({ document: { visits: [] } })

let lastVisitKey = ''
let lastVisitAt = 0

const visitKey = (path: string) => {
  let key = path.replace(/\//g, '\\')
  while (key.length > 1 && key.endsWith('\\')) key = key.slice(0, -1)
  return currentPlatformCapabilities().caseInsensitivePaths === false && path.startsWith('/') ? key : key.toLowerCase()
}

export async function loadVisits(): Promise<void> {
  const r = await visitStatsGet()
  if (r.ok && r.value && Array.isArray(r.value.visits)) visitState.document = r.value
}

export function recordFolderVisit(path: string, isDir = true, now: number = Date.now()): Promise<void> | void {
  if (getCachedSettingsValues()?.['core.trackRecentVisits'] === false) return
  const trimmed = (path ?? '').trim()
  if (!trimmed || !isDir) return
  const key = visitKey(trimmed)
  if (key === lastVisitKey && now - lastVisitAt < 400) return
  lastVisitKey = key
  lastVisitAt = now
  return visitStatsRecord(trimmed, isDir).then((r) => {
    if (r.ok && r.value?.document && Array.isArray(r.value.document.visits)) visitState.document = r.value.document
  })
}

export async function removeVisit(path: string): Promise<void> {
  const r = await visitStatsRemove(path)
  if (r.ok && r.value) visitState.document = r.value
}

export async function clearVisits(): Promise<void> {
  const r = await visitStatsClear()
  if (r.ok && r.value) visitState.document = r.value
  lastVisitKey = ''
  lastVisitAt = 0
}

export function quickAccessOf(visits: readonly VisitRecord[], now: number = Date.now()): VisitRecord[] {
  const score = (v: VisitRecord) => {
    const age = Math.max(0, now - (v.lastOpenedAt ?? 0)) / 86_400_000
    return (v.openCount ?? 0) + 10 * Math.max(0, 1 - age / 30)
  }
  return [...visits]
    .map((v) => ({ v, s: score(v) }))
    .sort((a, b) => b.s - a.s || (b.v.lastOpenedAt ?? 0) - (a.v.lastOpenedAt ?? 0) || comparePageText(a.v.path, b.v.path))
    .slice(0, 12)
    .map((x) => x.v)
}

export const quickAccess = computed(() => quickAccessOf(visitState.document.visits ?? []))

export function resetLocationStoresForTests(): void {
  drivesLoaded = false
  drivesPending = null
  sharesPending = null
  lastVisitKey = ''
  lastVisitAt = 0
  Object.assign(locationSources, {
    drives: [],
    userFolders: null,
    shellPlaces: null,
    networkShares: [],
    networkSharesLoading: false,
    networkSharesLoaded: false,
  })
  visitState.document = { visits: [] }
}
