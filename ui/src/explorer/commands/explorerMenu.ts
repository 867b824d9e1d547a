// The one explorer context menu of the page, mounted by the application shell: the list, the pane
// backgrounds and the breadcrumbs open it with `openExplorerContextMenu`; the explorer hands in what a
// rename request, a properties request and a change of the favorites do.
import { reactive } from 'vue'
import type { MenuEntry } from '../contextMenu/menuModel'

export const explorerMenuState = reactive<{
  open: boolean
  entry: MenuEntry | null
  x: number
  y: number
  baseDir: string | null
  orderedPaths: string[]
}>({ open: false, entry: null, x: 0, y: 0, baseDir: null, orderedPaths: [] })

export interface OpenMenuOptions {
  baseDir?: string | null
  orderedPaths?: string[]
}

export function openExplorerContextMenu(entry: MenuEntry, x: number, y: number, options: OpenMenuOptions = {}): void {
  Object.assign(explorerMenuState, {
    open: true,
    entry: { path: entry.path, name: entry.name, kind: entry.kind },
    x,
    y,
    baseDir: options.baseDir ?? null,
    orderedPaths: options.orderedPaths ?? [],
  })
}

export function closeExplorerContextMenu(): void {
  explorerMenuState.open = false
}

export interface MenuRequests {
  requestRename: (path: string) => void
  openProperties: (path: string, section?: 'general' | 'view') => void
  favoritesChanged: () => void
}
export const menuRequests: MenuRequests = { requestRename: () => {}, openProperties: () => {}, favoritesChanged: () => {} }

export function bindMenuRequests(requests: Partial<MenuRequests>): void {
  Object.assign(menuRequests, requests)
}
