// What the icon planner needs of one pane's visible window: its entries, the grouped layout and where
// the list is scrolled. The entries and layout are derived once per change of the rows or the layout,
// not on every scroll.
import { computed } from 'vue'
import { isProviderLocation } from '../../platform/locationRules'
import type { GroupedLayout, PaneInput } from '../icons/iconPlanning'
import type { ViewMode } from '../viewState'
import { GROUP_HEADER_HEIGHT } from '../viewState/metrics'
import type { DisplayRow, DisplayRows } from './rows'
import type { PaneRenderWindow } from './useRenderWindow'

type EntryDisplayRow = Extract<DisplayRow, { kind: 'entry' }>

export interface PaneIconSource {
  readonly rows: DisplayRows
  readonly mode: ViewMode
  readonly iconSize: number
  readonly location: string
}

export function usePaneIconInput(props: PaneIconSource, view: PaneRenderWindow): (id: string) => PaneInput {
  const { gridRows, gridRowHeight, grouped, rowHeight, scrollTop, viewport, columnsCount, stride } = view
  const iconEntries = computed(() => props.rows.entries)
  const iconLayout = computed<GroupedLayout | undefined>(() => {
    if (gridRows.value) {
      return {
        kind: 'grid',
        rows: gridRows.value.map((r) => ({ height: gridRowHeight(r), entries: r.kind === 'header' ? [] : r.cells.map((c) => (c as EntryDisplayRow).entry) })),
      }
    }
    if (grouped.value) {
      return {
        kind: 'items',
        items: props.rows.all().map((r) => (r.kind === 'header' ? { height: GROUP_HEADER_HEIGHT } : { height: rowHeight.value, entry: r.entry })),
      }
    }
    return undefined
  })

  return (id: string): PaneInput => ({
    id,
    entries: iconEntries.value,
    viewMode: props.mode,
    iconSize: props.iconSize,
    scrollTop: scrollTop.value,
    viewportHeight: viewport.value,
    columns: columnsCount.value,
    stride: stride.value,
    onProvider: isProviderLocation(props.location),
    grouped: iconLayout.value,
  })
}
