import { call, callRaw } from './client'

export const navigatorDefaultPath = () => call<string>('navigator_default_path')
export interface NavEntry {
  name: string
  path?: string | null
  kind: 'dir' | 'file' | string
  isLink?: boolean
  linkTarget?: string | null
  size: number
  modifiedMs: number | null
  relativePath?: string | null
  depth?: number
  // Listed because hidden items are shown, the folder hiding it; absent otherwise.
  hidden?: boolean
}

export interface NavListing {
  path: string
  entries: NavEntry[]
  dirCount: number
  fileCount: number
}

export interface DriveInfo {
  letter: string
  path: string
  label: string
  kind: string
}

export interface UserFolders {
  home: string | null
  desktop: string | null
  documents: string | null
  downloads: string | null
  pictures: string | null
  music: string | null
  videos: string | null
  onedrive: string | null
}

export interface NetworkShare {
  name: string
  path: string
}

export interface ShellPlaces {
  libraries: { id: string; path: string }[]
  onedrive: string | null
  network: NetworkShare[]
}

export interface DiskSpace {
  freeBytes: number
  totalBytes: number
}

export const navigatorList = (path: string, showHidden?: boolean) => call<NavListing>('navigator_list', { path, showHidden })
// The same answer as its envelope text, for a large folder's rows to be shown before all of it is read.
export const navigatorListRaw = (path: string, showHidden?: boolean) => callRaw('navigator_list', { path, showHidden })
export const navigatorParent = (path: string) => call<string | null>('navigator_parent', { path })
export const navigatorUserFolders = () => call<UserFolders>('navigator_user_folders')
export const navigatorShellPlaces = () => call<ShellPlaces>('navigator_shell_places')
export const navigatorListDrives = () => call<DriveInfo[]>('navigator_list_drives')
export const navigatorNetworkShares = () => call<NetworkShare[]>('navigator_network_shares')
export const navigatorDiskSpace = (path: string) => call<DiskSpace>('navigator_disk_space', { path })
export const navigatorStat = (path: string) => call<Record<string, unknown>>('navigator_stat', { path })

export interface NavSearchResult {
  path: string
  query: string
  entries: NavEntry[]
  truncated: boolean
}

export interface DrillListResult {
  path: string
  entries: NavEntry[]
  dirCount: number
  fileCount: number
  sourceDirCount?: number
  truncated: boolean
  limitReached: boolean
  visited?: number
}

export const navigatorSearch = (path: string, query: string, showHidden: boolean) => call<NavSearchResult>('navigator_search', { path, query, showHidden })
export const navigatorDrillList = (path: string, depth: number, showHidden: boolean, limit: number) =>
  call<DrillListResult>('navigator_drill_list', { path, depth, showHidden, limit })
export const navigatorExpandPath = (path: string) => call<string>('navigator_expand_path', { path })
export interface NavAttributes {
  readonly: boolean
  hidden: boolean
}
export const navigatorSetAttributes = (path: string, readonly: boolean, hidden: boolean) =>
  call<NavAttributes>('navigator_set_attributes', { path, readonly, hidden })
