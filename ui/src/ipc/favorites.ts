import { call } from './client'

export interface ShellVerbStatus {
  registered: boolean
  note?: string | null
  [k: string]: unknown
}
export const favoritesOsHookStatus = () => call<ShellVerbStatus>('favorites_os_hook_status')
export const favoritesOsHookSetEnabled = (enabled: boolean) => call<ShellVerbStatus>('favorites_os_hook_set_enabled', { enabled })
export interface VisitRecord {
  path: string
  openCount: number
  lastOpenedAt: number
  [field: string]: unknown
}

export interface VisitDocument {
  visits: VisitRecord[]
  [field: string]: unknown
}

export interface VisitRecordAnswer {
  document: VisitDocument
  path: string
  openCount: number
}

export const favoritesGet = () => call<unknown>('favorites_get')
export const favoritesToggle = (path: string, isDir: boolean) => call<unknown>('favorites_toggle', { path, isDir })
export const favoritesContains = (path: string) => call<boolean>('favorites_contains', { path })
export const visitStatsGet = () => call<VisitDocument>('visit_stats_get')
export const visitStatsRecord = (path: string, isDir: boolean) => call<VisitRecordAnswer>('visit_stats_record', { path, isDir })
export const visitStatsRemove = (path: string) => call<VisitDocument>('visit_stats_remove', { path })
export const visitStatsClear = () => call<VisitDocument>('visit_stats_clear')
