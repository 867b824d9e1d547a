// The render window of one pane's list: the list's size and scroll position, the layout of the rows in
// the current view mode, and which rows are in the DOM (the visible window plus overscan). Rows outside
// it are reached by their offset: revealPath scrolls a row into the window before focusing it.
import { computed, nextTick, onBeforeUnmount, onMounted, ref, watch } from 'vue'
import { uiPreferences } from '../../stores/uiPreferences'
import type { ViewMode } from '../viewState'
import {
  defaultRowHeight,
  DETAILS_HEADER_HEIGHT,
  gridColumns,
  GROUP_HEADER_HEIGHT,
  groupedGridRows,
  groupedGridWindowAt,
  isCanvasView,
  itemTops,
  OVERSCAN,
  rowStride,
  uniformWindow,
  variableWindowAt,
  type GridRow,
  type RenderWindow,
} from '../viewState/metrics'
import type { DisplayRow, DisplayRows } from './rows'

export interface RenderWindowSource {
  readonly rows: DisplayRows
  readonly mode: ViewMode
  readonly iconSize: number
  readonly showHeader: boolean
  readonly location: string
  readonly renamingPath: string | null
}

export interface RenderWindowEvents {
  windowChanged: () => void
  scrolled: (top: number) => void
}

export type PaneRenderWindow = ReturnType<typeof useRenderWindow>

// How long a list scrolled by jumps stays still before the rows around the visible ones are rendered again.
export const SETTLE_MS = 150

export function useRenderWindow(props: RenderWindowSource, events: RenderWindowEvents) {
  const scroller = ref<HTMLElement | null>(null)
  const width = ref(0)
  const height = ref(0)
  const scrollTop = ref(0)
  const measuredRowHeight = ref(0)

  const grouped = computed(() => props.rows.grouped)
  const details = computed(() => props.mode === 'details')
  const canvasView = computed(() => isCanvasView(props.mode))
  const compact = computed(() => uiPreferences.listDensity === 'compact')
  const columnsCount = computed(() => (canvasView.value ? gridColumns(props.mode, width.value) : 1))
  const rowHeight = computed(() => measuredRowHeight.value || defaultRowHeight(props.mode, props.iconSize, compact.value))
  const stride = computed(() => rowStride(rowHeight.value, columnsCount.value, props.mode))
  const viewport = computed(() => Math.max(0, height.value - (details.value && props.showHeader ? DETAILS_HEADER_HEIGHT : 0)))

  // Grouped icon and tiles views lay out visual rows: a header alone or up to `columns` entries of one group.
  const gridRows = computed<GridRow<DisplayRow>[] | null>(() =>
    canvasView.value && grouped.value ? groupedGridRows(props.rows.all(), columnsCount.value) : null,
  )
  const gridRowHeight = (r: GridRow<DisplayRow>) => (r.kind === 'header' ? GROUP_HEADER_HEIGHT : stride.value)

  // Where each grouped row starts, derived once per change of the rows or the layout, not on every scroll.
  const groupedTops = computed(() => {
    if (gridRows.value) return itemTops(gridRows.value.map(gridRowHeight))
    if (grouped.value) return itemTops(props.rows.all().map((r) => (r.kind === 'header' ? GROUP_HEADER_HEIGHT : rowHeight.value)))
    return null
  })

  // A scroll step that lands a page or more from the last one (the scroll bar dragged, a jump to either end)
  // replaces every rendered row, and the overscan rows around the visible ones nearly double that patch
  // while none of them is seen: such steps render the visible rows alone, and the overscan comes back once
  // the list has been still for a moment.
  const jumping = ref(false)
  let settleTimer: ReturnType<typeof setTimeout> | null = null
  function noteScroll(from: number, to: number) {
    if (!jumping.value && Math.abs(to - from) < Math.max(viewport.value, 1)) return
    jumping.value = true
    if (settleTimer) clearTimeout(settleTimer)
    settleTimer = setTimeout(() => {
      settleTimer = null
      jumping.value = false
    }, SETTLE_MS)
  }

  const renderWindow = computed<RenderWindow>(() => {
    const tops = groupedTops.value
    const overscan = jumping.value ? 0 : OVERSCAN
    if (gridRows.value && tops) return groupedGridWindowAt(gridRows.value, tops, scrollTop.value, viewport.value)
    if (tops) return variableWindowAt(tops, scrollTop.value, viewport.value, overscan)
    return uniformWindow(props.rows.length, columnsCount.value, scrollTop.value, viewport.value, stride.value, overscan)
  })

  const visibleRows = computed<DisplayRow[]>(() => {
    const w = renderWindow.value
    if (gridRows.value) {
      const out: DisplayRow[] = []
      for (const r of gridRows.value.slice(w.start, w.end)) {
        if (r.kind === 'header') out.push(r.header)
        else out.push(...r.cells)
      }
      return out
    }
    return props.rows.slice(w.start, w.end)
  })

  // Rendered rows are keyed by slot, not by entry. A row that stays in the window keeps its slot, and so
  // its element (focus, the rename box, a row a pointer is on while the listing refreshes); rows that
  // enter take the slots of the rows that left. A scroll step that jumps far reuses every row element and
  // patches it instead of destroying and creating a window of rows and their components.
  let slotOfRow = new Map<string, number>()
  const slottedRows = computed(() => {
    const rows = visibleRows.value
    const next = new Map<string, number>()
    const taken = new Set<number>()
    for (const row of rows) {
      const slot = slotOfRow.get(row.key)
      if (slot !== undefined) {
        next.set(row.key, slot)
        taken.add(slot)
      }
    }
    let free = 0
    const out = rows.map((row) => {
      let slot = next.get(row.key)
      if (slot === undefined) {
        while (taken.has(free)) free++
        slot = free
        taken.add(slot)
        next.set(row.key, slot)
      }
      return { slot, row }
    })
    slotOfRow = next
    return out
  })

  // Size and scroll tracking.
  let resizeObserver: ResizeObserver | null = null
  let scrollFrame = 0
  function onScroll() {
    if (scrollFrame) return
    scrollFrame = requestAnimationFrame(() => {
      scrollFrame = 0
      if (scroller.value) {
        const top = scroller.value.scrollTop
        noteScroll(scrollTop.value, top)
        scrollTop.value = top
        events.scrolled(top)
      }
    })
  }

  function measure() {
    const el = scroller.value
    if (!el) return
    width.value = el.clientWidth
    height.value = el.clientHeight
  }

  // Reading a row's height forces a layout: done once per mode and density, not on every window change.
  function measureRow() {
    if (measuredRowHeight.value) return
    const first = scroller.value?.querySelector<HTMLElement>('.row[data-entry-path]')
    const h = first?.offsetHeight ?? 0
    if (h > 0 && h !== measuredRowHeight.value) measuredRowHeight.value = h
  }

  let lastLoggedWindow = ''
  function logWindow() {
    try {
      if (localStorage.getItem('qfd.perfProbe') !== '1') return
    } catch {
      return
    }
    const w = renderWindow.value
    const key = `${w.start}:${w.end}:${props.rows.length}`
    if (key === lastLoggedWindow) return
    lastLoggedWindow = key
    console.info(`[QFD_perf] list_window mounted=${visibleRows.value.length} total=${props.rows.length} grouped=${grouped.value ? 1 : 0}`)
  }

  // Inline rename: the row being renamed shows a text box; it is scrolled into view first.
  watch(
    () => props.renamingPath,
    (path) => {
      if (path) revealPath(path, false)
    },
  )

  watch(visibleRows, () => {
    // Runs before the rows are patched: a focused row whose element goes to another entry hands the focus
    // to that entry's new element, or to the list when the entry is no longer rendered.
    const active = document.activeElement
    const focused = active instanceof HTMLElement && active.dataset.entryPath && scroller.value?.contains(active) ? active : null
    const focusedPath = focused?.dataset.entryPath
    nextTick(() => {
      if (focused && focusedPath && document.activeElement === focused && focused.dataset.entryPath !== focusedPath) {
        const target = rowElement(focusedPath) ?? scroller.value
        target?.focus({ preventScroll: true })
      }
      measureRow()
      logWindow()
      events.windowChanged()
    })
  })
  watch([() => props.mode, compact, () => props.iconSize], () => {
    measuredRowHeight.value = 0
  })
  // A new location starts at the top.
  watch(
    () => props.location,
    () => {
      if (scroller.value) scroller.value.scrollTop = 0
      scrollTop.value = 0
    },
  )

  onMounted(() => {
    measure()
    if (typeof ResizeObserver !== 'undefined' && scroller.value) {
      resizeObserver = new ResizeObserver(measure)
      resizeObserver.observe(scroller.value)
    }
  })

  onBeforeUnmount(() => {
    resizeObserver?.disconnect()
    if (scrollFrame) cancelAnimationFrame(scrollFrame)
    if (settleTimer) clearTimeout(settleTimer)
  })

  // Where a display row lies, for scrolling to rows that are not rendered.
  function offsetOfPath(path: string): number | null {
    if (gridRows.value) {
      let y = 0
      for (const r of gridRows.value) {
        if (r.kind === 'cells' && r.cells.some((c) => c.key === path)) return y
        y += gridRowHeight(r)
      }
      return null
    }
    const index = props.rows.indexOfKey(path)
    if (index < 0) return null
    if (grouped.value) {
      const rows = props.rows.all()
      let y = 0
      for (let i = 0; i < index; i++) y += rows[i].kind === 'header' ? GROUP_HEADER_HEIGHT : rowHeight.value
      return y
    }
    return Math.floor(index / columnsCount.value) * stride.value
  }

  function rowElement(path: string): HTMLElement | null {
    for (const el of scroller.value?.querySelectorAll<HTMLElement>('[data-entry-path]') ?? []) if (el.dataset.entryPath === path) return el
    return null
  }

  function focusRow(path: string, tries = 10) {
    const step = () => {
      const el = rowElement(path)
      if (el) {
        el.focus({ preventScroll: true })
        el.scrollIntoView({ block: 'nearest' })
        return
      }
      if (--tries > 0) requestAnimationFrame(step)
    }
    step()
  }

  // Scrolls so that the row of `path` is rendered, then focuses it.
  function revealPath(path: string, focus = true) {
    const el = scroller.value
    if (!el) return
    if (!rowElement(path)) {
      const y = offsetOfPath(path)
      if (y != null) {
        const top = el.scrollTop
        const visible = viewport.value
        if (y < top || y + rowHeight.value > top + visible) {
          el.scrollTop = Math.max(0, y - Math.max(0, visible / 2 - rowHeight.value))
          scrollTop.value = el.scrollTop
        }
      }
    }
    if (focus) nextTick(() => focusRow(path))
  }

  return {
    scroller,
    height,
    scrollTop,
    grouped,
    details,
    canvasView,
    columnsCount,
    rowHeight,
    stride,
    viewport,
    gridRows,
    gridRowHeight,
    renderWindow,
    slottedRows,
    onScroll,
    focusRow,
    revealPath,
  }
}
