import { call } from './client'

export interface OpenToolEntry {
  id: string
  name: string
  enabled: boolean
  available: boolean
  resolvedPath: string | null
  resolution: string
  configuredPath: string
  builtin: boolean
  supportsProject: boolean
  projectOpenMode: string
  foldersOnly: boolean
  projectArgs: string[]
  fileExtensions: string[]
}
export const ideListApps = () => call<OpenToolEntry[]>('ide_list_apps')
export interface OpenResult {
  success: boolean
  error: string | null
}

export const openPathDefault = (path: string) => call<OpenResult>('open_path_default', { path })
export const openNativeOpenWithDialog = (path: string) => call<OpenResult>('open_native_open_with_dialog', { path })
export const openRecycleBinSystem = () => call<OpenResult>('open_recycle_bin_system')
export const ideOpenPath = (ideId: string, path: string) => call<OpenResult>('ide_open_path', { ideId, path })
export const openTorrentTarget = (url: string, title: string | null) => call<OpenResult>('open_torrent_target', { url, title })
export const openTorrentData = (name: string | null, data: string) => call<OpenResult>('open_torrent_data', { name, data })
