// What the palette asks of the explorer, the tabs and the icon client when a row is chosen. One object,
// so that the tests can put their own functions in.
import type { Router } from 'vue-router'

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

export const explorerLinks: ExplorerLinks = {
  openFolder: async () => false,
  openFile: async () => false,
  reveal: async () => false,
  loadWorkGroups: async () => null,
  switchWorkGroup: async () => 'failed',
  requestIcons: () => {},
  cachedIcon: () => null,
}
