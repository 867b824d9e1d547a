// The keys of a pane's list (interactive lists only): Escape clears the selection, the arrows move it
// through the list or the icon grid, and printable keys jump to the next entry whose name starts with
// what was typed. Type-ahead starts over when the sort, the location or the active pane changes.
import { watch, type Ref } from 'vue'
import {
  arrowKeyOf,
  arrowMove,
  clearSelection,
  escapeAction,
  initialTypeAhead,
  monotonicNow,
  selectOnly,
  selection,
  setSelection,
  typeAheadChar,
  typeAheadKey,
} from '../selection'
import type { ViewMode } from '../viewState'
import { isIconView, type GridRow } from '../viewState/metrics'
import type { DisplayRow, DisplayRows } from './rows'

export interface PaneKeyboardSource {
  readonly interactive: boolean
  readonly rows: DisplayRows
  readonly rangeOrder: string[]
  readonly mode: ViewMode
  readonly location: string
  readonly sortColumn?: string
  readonly sortDirection?: string
  readonly activePane?: string
}

export interface PaneKeyboardView {
  columnsCount: Ref<number>
  gridRows: Ref<GridRow<DisplayRow>[] | null>
  revealPath: (path: string) => void
}

export function usePaneKeyboard(props: PaneKeyboardSource, view: PaneKeyboardView) {
  const { columnsCount, gridRows, revealPath } = view
  let typeAhead = initialTypeAhead()

  watch([() => props.sortColumn, () => props.sortDirection, () => props.activePane], () => {
    typeAhead = initialTypeAhead()
  })
  watch(
    () => props.location,
    () => {
      typeAhead = initialTypeAhead()
    },
  )

  function visualGrid(): string[][] | null {
    if (!gridRows.value) return null
    return gridRows.value.map((r) => (r.kind === 'header' ? [] : r.cells.map((c) => c.key)))
  }

  // The row the last arrow press reached, while the selection still has the anchor that press left.
  let keyFocus: { path: string; anchor: string } | null = null

  function onKeydown(event: KeyboardEvent) {
    if (!props.interactive) return
    if (event.altKey || event.metaKey || event.ctrlKey) return
    const target = event.target as HTMLElement
    if (target.closest('input, textarea, select, [contenteditable="true"], [contenteditable=""]')) return
    if (event.key === 'Escape') {
      typeAhead = initialTypeAhead()
      if (escapeAction(selection.selectedPaths.length) === 'clear-selection') {
        clearSelection()
        event.preventDefault()
        event.stopPropagation()
      }
      return
    }
    const arrow = arrowKeyOf(event.key)
    if (arrow) {
      typeAhead = initialTypeAhead()
      event.preventDefault()
      const moved = arrowMove({
        key: arrow,
        shift: event.shiftKey,
        order: props.rangeOrder,
        selected: selection.selectedPaths,
        anchor: selection.selectionAnchor,
        columns: isIconView(props.mode) ? columnsCount.value : 1,
        grid: visualGrid(),
        focus: keyFocus && keyFocus.anchor === selection.selectionAnchor ? keyFocus.path : null,
      })
      if (moved) {
        setSelection(moved.paths, moved.anchor)
        keyFocus = { path: moved.focus, anchor: moved.anchor }
        revealPath(moved.focus)
      }
      return
    }
    if (event.key === 'Enter') return
    const ch = typeAheadChar(event)
    if (ch == null) return
    const entries = props.rows.entries
    const index = typeAheadKey(
      typeAhead,
      entries.map((e) => e.name),
      ch,
      monotonicNow(),
    )
    if (index < 0) return
    event.preventDefault()
    const path = entries[index].path
    selectOnly(path)
    revealPath(path)
  }

  return { onKeydown }
}
