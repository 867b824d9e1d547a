import { call } from './client'

export interface NavEntry {
  name: string
  path: string
  kind: 'dir' | 'file'
  isLink: boolean
  linkTarget: string | null
  size: number
  modifiedMs: number | null
}

export interface NavSearchResult {
  path: string
  query: string
  entries: NavEntry[]
  truncated: boolean
}

export interface DrillListResult {
  path: string
  entries: (NavEntry & { relativePath: string; depth: number })[]
  dirCount: number
  fileCount: number
  sourceDirCount: number
  truncated: boolean
  limitReached: boolean
  visited: number
}

export const navigatorSearch = (path: string, query: string, showHidden: boolean) =>
  call<NavSearchResult>('navigator_search', { path, query, showHidden })
export const navigatorDrillList = (path: string, depth: number, showHidden: boolean, limit: number) =>
  call<DrillListResult>('navigator_drill_list', { path, depth, showHidden, limit })
