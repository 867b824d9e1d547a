import { call, shellRequest } from './client'

export interface HealthInfo {
  ok: boolean
  name: string
  version: string
  identifier: string
}

export const healthGet = () => call<HealthInfo>('health_get')
export const startupShouldReveal = () => call<boolean>('qfd_startup_should_reveal')
export const revealMainWindow = () => call<null>('qfd_reveal_main_window')
// The folders the program's command line named (its own start's and later starts'), taken once.
// Answered by the window, which holds them; a browser tab has none.
export const takeOpenFolders = () => shellRequest<string[]>('app.takeOpenFolders')
// Sent when a later start has handed folders over: take them.
export const OPEN_FOLDERS_EVENT = 'app:open-folders'
export const appQuit = () => call<null>('app_quit')
export const perfBaselineEnabled = () => call<boolean>('perf_baseline_enabled')
export const perfBaselineReport = (line: string) => call<null>('perf_baseline_report', { line })
export interface AutostartStatus {
  enabled: boolean
  command: string | null
  error: string | null
}
export const autostartSetEnabled = (enabled: boolean) => call<AutostartStatus>('autostart_set_enabled', { enabled })
// The words of the window's native parts in the interface language: the tray menu and the native context
// menu's own entries. A browser tab has neither.
export interface NativeTexts {
  openWindow: string
  checkForUpdates: string
  updateTo: string
  quit: string
  open: string
  openWith: string
}
export const setNativeTexts = (texts: NativeTexts) => shellRequest<null>('window.setNativeTexts', texts)
