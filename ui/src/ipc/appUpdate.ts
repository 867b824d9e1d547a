import { call } from './client'

export interface AppUpdateInfo {
  currentVersion: string
  flavor: string
  target: string
  channel: string
  installSupported: boolean
}

export interface RunningSidecar {
  id: string
  packId: string
  pid: number
}

export interface UpdateStatus {
  state: 'available' | 'upToDate'
  currentVersion: string
  version: string
  notes: string
  notesUrl: string
  pubDate: string
  sourceHost: string
  manifestUrl: string
  sourceHosts: string[]
  runningSidecars: RunningSidecar[]
  installSupported: boolean
}

export const APP_UPDATE_TRAY_EVENT = 'app-update:tray-check'

export const appUpdateStatus = () => call<AppUpdateInfo>('app_update_status')
export const appUpdateCheck = () => call<UpdateStatus>('app_update_check')
// Where the verified package is, and whether the desktop's software installer took it (`handOffError`
// says why not); the program stays open.
export interface StoredUpdatePackage {
  packagePath: string
  handedOver: boolean
  handOffError: string | null
}
export const appUpdateInstall = (version: string) => call<StoredUpdatePackage>('app_update_install', { version })
