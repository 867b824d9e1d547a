// The one explorer context menu of the page, mounted by the application shell: the list, the pane
// backgrounds and the breadcrumbs open it with `openExplorerContextMenu`; the explorer hands in what a
// rename request, a properties request and a change of the favorites do.
import { reactive } from 'vue'
import type { MenuEntry } from './menuModel'
import { loadFavorites } from '../guide/favoritesStore'

export const explorerMenuState = reactive<{
  open: boolean
  entry: MenuEntry | null
  x: number
  y: number
  baseDir: string | null
  orderedPaths: string[]
  selection: string[] | null
  pasteDir: string | null
}>({ open: false, entry: null, x: 0, y: 0, baseDir: null, orderedPaths: [], selection: null, pasteDir: null })

export interface OpenMenuOptions {
  baseDir?: string | null
  orderedPaths?: string[]
  // The selection the actions work on; absent: the explorer's. A view outside the explorer (the global
  // search) hands its own, so that an action never takes rows the user does not see.
  selection?: string[] | null
  // Where pasting and new items go when no pane background was clicked; absent: the explorer's folder.
  pasteDir?: string | null
}

export function openExplorerContextMenu(entry: MenuEntry, x: number, y: number, options: OpenMenuOptions = {}): void {
  Object.assign(explorerMenuState, {
    open: true,
    entry: { path: entry.path, name: entry.name, kind: entry.kind },
    x,
    y,
    baseDir: options.baseDir ?? null,
    orderedPaths: options.orderedPaths ?? [],
    selection: options.selection ?? null,
    pasteDir: options.pasteDir ?? null,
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
// The explorer binds the first two when it mounts; until then the favorites are reloaded all the same.
export const menuRequests: MenuRequests = { requestRename: () => {}, openProperties: () => {}, favoritesChanged: () => void loadFavorites() }

export function bindMenuRequests(requests: Partial<MenuRequests>): void {
  Object.assign(menuRequests, requests)
}
