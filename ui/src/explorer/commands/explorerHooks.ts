// What the file commands need of the explorer page: its selection, its listings and its locations. The
// explorer binds these when it mounts; until then the commands act on the paths they are given.
export interface ExplorerHooks {
  selectedPaths: () => string[]
  setSelection: (paths: string[]) => void
  clearSelection: () => void
  currentLocation: () => string
  refreshListings: (invalidate?: string[]) => void
  removeFromListings: (paths: string[]) => void
  revealPaths: (paths: string[]) => void
  orderedPaths: () => string[]
  isDualPane: () => boolean
}

export const explorerHooks: ExplorerHooks = {
  selectedPaths: () => [],
  setSelection: () => {},
  clearSelection: () => {},
  currentLocation: () => '',
  refreshListings: () => {},
  removeFromListings: () => {},
  revealPaths: () => {},
  orderedPaths: () => [],
  isDualPane: () => false,
}

export function bindExplorerHooks(hooks: Partial<ExplorerHooks>): void {
  Object.assign(explorerHooks, hooks)
}
