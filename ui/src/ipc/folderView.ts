import { call } from './client'

export interface FolderView {
  viewMode?: string
  sortColumn?: string
  sortDirection?: string
  groupBy?: string
  groupDirection?: string
  iconSize?: number
  columns?: string[]
  columnWidths?: Record<string, number>
  filterCategories?: string[]
  filterExtensions?: string[]
}

export const folderViewSave = (path: string, view: FolderView) => call<null>('folder_view_save', { path, view })
export const folderViewLoad = (path: string) => call<FolderView | null>('folder_view_load', { path })
export const folderViewClear = (path: string | null) => call<unknown>('folder_view_clear', { path })
export const folderViewCount = () => call<number>('folder_view_count')
export const folderViewReadSystem = (path: string) => call<FolderView | null>('folder_view_read_system', { path })
