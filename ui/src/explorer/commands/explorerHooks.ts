// What the file commands use of the explorer page: its selection, its panes and listings. Bound to the
// explorer's modules; tests may replace single entries.
import {
  paneLayout,
  primaryPaneState,
  refreshListings,
  removeFromListings,
  revealItemsInNavigator,
  scrollSelectionIntoView,
  shownSelection,
} from '../locations'
import { clearSelection, setSelection } from '../selection'

export interface ExplorerHooks {
  selectedPaths: () => string[]
  setSelection: (paths: string[]) => void
  clearSelection: () => void
  currentLocation: () => string
  // Lists the panes again; `invalidate` are entries whose folders changed, `dirs` folders that changed.
  refreshListings: (invalidate?: string[], dirs?: string[]) => void
  removeFromListings: (paths: string[]) => void
  revealPaths: (paths: string[]) => void
  scrollIntoView: (path: string) => void
  orderedPaths: () => string[]
}

export const explorerHooks: ExplorerHooks = {
  selectedPaths: () => shownSelection(),
  setSelection: (paths) => setSelection(paths, paths[0] ?? null),
  clearSelection: () => clearSelection(),
  currentLocation: () => primaryPaneState.location,
  refreshListings: (invalidate = [], dirs = []) =>
    void refreshListings({ invalidateEntryPaths: invalidate, invalidateDirs: dirs, includeSecondary: paneLayout.dualPane }),
  removeFromListings: (paths) => removeFromListings(paths),
  revealPaths: (paths) => void revealItemsInNavigator(paths),
  scrollIntoView: (path) => scrollSelectionIntoView(path),
  orderedPaths: () => (primaryPaneState.listing?.entries ?? []).map((e) => e.path),
}

export function bindExplorerHooks(hooks: Partial<ExplorerHooks>): void {
  Object.assign(explorerHooks, hooks)
}
