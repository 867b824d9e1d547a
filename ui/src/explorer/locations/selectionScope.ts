// The selection belongs to the rows the panes show. Another location in a pane, or search or drill rows
// taking the listing's place (or giving it back), clears it; a new listing of the same folder keeps only the
// paths still listed; and commands read only selected paths that are rows right now, so a key press can
// never act on a folder the user has left or on the folder the pane stands in.
import { watch } from 'vue'
import { clearSelection, selection } from '../selection/model'
import { locationKey } from '../../platform/locationRules'
import type { PageEntry } from './pageListing'
import { paneLayout, paneSourceOverride, primaryPaneState, secondaryPaneState } from './state'

function shownEntries(): PageEntry[] {
  const primary = paneSourceOverride.primary ?? primaryPaneState.listing?.entries ?? []
  if (!paneLayout.dualPane) return primary
  const secondary = paneSourceOverride.secondary ?? secondaryPaneState.listing?.entries ?? []
  return secondary.length ? [...primary, ...secondary] : primary
}

export function shownRowKeys(): Set<string> {
  return new Set(shownEntries().map((e) => locationKey(e.path)))
}

// The selected paths that are rows of a pane's current listing, in selection order.
export function shownSelection(): string[] {
  if (!selection.selectedPaths.length) return []
  const keys = shownRowKeys()
  return selection.selectedPaths.filter((p) => keys.has(locationKey(p)))
}

function pruneSelection(): void {
  if (!selection.selectedPaths.length) return
  const kept = shownSelection()
  if (kept.length === selection.selectedPaths.length) return
  const anchor = selection.selectionAnchor
  selection.selectedPaths = kept
  selection.selectionAnchor = anchor != null && kept.includes(anchor) ? anchor : (kept[0] ?? null)
}

let stop: (() => void) | null = null

export function bindSelectionToListings(): () => void {
  if (stop) return stop
  // Synchronous, so that a selection made right after arriving (reveal, paste) is not cleared later.
  const sync = { flush: 'sync' } as const
  const stops = [
    watch(() => locationKey(primaryPaneState.location), clearSelection, sync),
    watch(() => locationKey(secondaryPaneState.location), clearSelection, sync),
    watch(() => paneSourceOverride.primary === null, clearSelection, sync),
    watch(() => paneSourceOverride.secondary === null, clearSelection, sync),
    watch(() => paneLayout.dualPane, pruneSelection),
    watch(() => [primaryPaneState.listing, secondaryPaneState.listing, paneSourceOverride.primary, paneSourceOverride.secondary], pruneSelection),
  ]
  stop = () => {
    for (const s of stops) s()
    stop = null
  }
  return stop
}
