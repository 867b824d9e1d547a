// Places where other parts of the explorer plug into navigation: history, the tab model and its saved open
// state, the in-folder search, drill-through and the route. Each hook is optional; navigation works alone.
import type { PaneId } from './state'

export type TabType = 'directory' | 'guide' | 'provider'

export interface LocationHooks {
  // The previous location is recorded in the back/forward history.
  recordHistory(previous: string, next: string): void
  // The current tab now shows this location; the open state is saved (debounced).
  syncOpenState(tab: { path: string; name: string; type: TabType }): void
  // The location key of a pane changed: its folder search is cleared.
  clearFolderSearch(pane: PaneId): void
  // The drill-through root of a pane, or null when drill-through is off.
  drillRoot(pane: PaneId): string | null
  stopDrill(pane: PaneId): void
  refreshDrill(pane: PaneId): void | Promise<void>
  // Focuses the tab group that shows the location or opens a new one, then switches to it.
  openPathInTab(location: string): void | Promise<void>
  // Opens a new tab at the location.
  openNewTab(location: string): void | Promise<void>
  // Restores the saved tabs and shows the current tab's location; false when there was nothing to restore.
  restoreOpenState(): Promise<boolean>
  // Shows the explorer route.
  showExplorerRoute(): void | Promise<void>
}

const hooks: Partial<LocationHooks> = {}

export function registerLocationHooks(partial: Partial<LocationHooks>): () => void {
  Object.assign(hooks, partial)
  return () => {
    for (const key of Object.keys(partial) as (keyof LocationHooks)[]) {
      if (hooks[key] === partial[key]) delete hooks[key]
    }
  }
}

export const locationHooks = hooks as Readonly<Partial<LocationHooks>>
