// What the palette asks of the explorer, the tabs and the icon client when a row is chosen. One object,
// so that the tests can put their own functions in.
import type { Router } from 'vue-router'
import { cachedShellIcon, requestShellIcons } from '../explorer/icons/iconClient'
import { openFile, openPathInTab, revealItemsInNavigator } from '../explorer/locations'
import { loadWorkGroups, switchWorkGroup, tabsState } from '../explorer/tabs'
import { revealItemInDir } from '../ipc/window'

export interface PaletteWorkGroup {
  id: string
  name: string
  memberPaths: string[]
}

export interface PaletteWorkGroups {
  workGroups: PaletteWorkGroup[]
  activeWorkGroupId: string | null
}

export interface ExplorerLinks {
  openFolder(router: Router, path: string): Promise<boolean>
  openFile(path: string): Promise<boolean>
  reveal(path: string): Promise<boolean>
  loadWorkGroups(): Promise<PaletteWorkGroups | null>
  switchWorkGroup(id: string): Promise<'ok' | 'savePrompt' | 'failed'>
  requestIcons(paths: string[]): void
  cachedIcon(path: string): string | null
}

async function succeeds(run: () => Promise<unknown>): Promise<boolean> {
  try {
    await run()
    return true
  } catch {
    return false
  }
}

export const ICON_SIZE = 20

export const explorerLinks: ExplorerLinks = {
  // The folder shows in the explorer's tabs: the tab group that holds it, else a new one.
  openFolder: (router, path) =>
    succeeds(async () => {
      if (router.currentRoute.value.path !== '/navigator') await router.push('/navigator')
      await openPathInTab(path)
    }),
  // The file double-click action of the settings decides what opening a file does.
  openFile: (path) => succeeds(() => openFile(path)),
  // The desktop's file manager shows the item selected; a host without one (a browser tab) shows it in
  // the explorer instead.
  reveal: (path) =>
    succeeds(async () => {
      const r = await revealItemInDir(path)
      if (!r.ok) await revealItemsInNavigator([path])
    }),
  loadWorkGroups: async () => {
    const doc = await loadWorkGroups()
    if (!doc || !Array.isArray(doc.workGroups)) return null
    return {
      activeWorkGroupId: doc.activeWorkGroupId || null,
      workGroups: doc.workGroups.map((g) => ({ id: g.id, name: g.name, memberPaths: Array.isArray(g.memberPaths) ? g.memberPaths : [] })),
    }
  },
  switchWorkGroup: async (id) => {
    try {
      await switchWorkGroup(id)
    } catch {
      return 'failed'
    }
    if (tabsState.error === 'REQUIRE_SAVE_PROMPT') return 'savePrompt'
    return tabsState.error ? 'failed' : 'ok'
  },
  requestIcons: (paths) => requestShellIcons(paths, ICON_SIZE),
  cachedIcon: (path) => cachedShellIcon(path, ICON_SIZE),
}
