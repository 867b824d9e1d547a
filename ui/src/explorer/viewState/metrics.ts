// Row metrics and the virtual window of a pane's list.
import type { ViewMode } from './'

export const GROUP_HEADER_HEIGHT = 28
export const DETAILS_HEADER_HEIGHT = 32
export const RENDER_ALL_LIMIT = 80
export const OVERSCAN = 8
export const GRID_GAP = 8

export const isIconView = (mode: ViewMode) => mode.startsWith('icons')
export const isCanvasView = (mode: ViewMode) => isIconView(mode) || mode === 'tiles'

export function defaultRowHeight(mode: ViewMode, iconSize: number, compact: boolean): number {
  if (isIconView(mode)) return iconSize + 64
  if (mode === 'tiles') return 72
  if (mode === 'content') return 48
  return compact ? 24 : 32
}

const CELL_WIDTH: Partial<Record<ViewMode, number>> = { iconsExtraLarge: 288, iconsLarge: 120, iconsMedium: 96, iconsSmall: 80, tiles: 224 }

export const cellWidthOf = (mode: ViewMode) => CELL_WIDTH[mode] ?? 0

export function gridColumns(mode: ViewMode, paneWidth: number): number {
  const cell = CELL_WIDTH[mode]
  if (!cell) return 1
  return Math.max(1, Math.floor((paneWidth - 16 + 8) / (cell + 8)))
}

export const rowStride = (rowHeight: number, columns: number, mode: ViewMode) =>
  rowHeight + (mode === 'tiles' || (columns > 1 && !isIconView(mode)) ? GRID_GAP : 0)

export interface RenderWindow {
  start: number // first rendered item (entry index, or grid row index for grouped grids)
  end: number // one past the last rendered item
  before: number // skipped pixels before
  after: number // skipped pixels after
}

// Uniform rows: `total` entries laid out `columns` to a row, `overscan` items (whole rows) either side of the
// visible ones.
export function uniformWindow(total: number, columns: number, scrollTop: number, viewport: number, stride: number, overscanItems = OVERSCAN): RenderWindow {
  const cols = Math.max(1, columns)
  const rowCount = Math.ceil(total / cols)
  if (total <= RENDER_ALL_LIMIT || viewport <= 0 || stride <= 0) return { start: 0, end: total, before: 0, after: 0 }
  const first = Math.floor(Math.max(0, scrollTop) / stride)
  const visible = Math.ceil(viewport / stride) + 1
  // The overscan is 8 rows of a list, 8 items of a grid (whole grid rows): eight rows of a wide grid would
  // be some two hundred cells to patch on every step.
  const overscan = Math.ceil(overscanItems / cols)
  const startRow = Math.min(rowCount, Math.max(0, first - overscan))
  const endRow = Math.min(rowCount, first + visible + overscan)
  return {
    start: startRow * cols,
    end: Math.min(total, endRow * cols),
    before: startRow * stride,
    after: Math.max(0, rowCount - endRow) * stride,
  }
}

// Where items of their own heights start: tops[i] is the top of item i, tops[n] the total height. Built
// once per list and layout, so that a scroll step finds its window by binary search.
export function itemTops(heights: readonly number[]): Float64Array {
  const tops = new Float64Array(heights.length + 1)
  for (let i = 0; i < heights.length; i++) tops[i + 1] = tops[i] + heights[i]
  return tops
}

// The first index in [lo, hi) that passes `test` (false then true along the range), or hi.
export function firstPassing(lo: number, hi: number, test: (i: number) => boolean): number {
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if (test(mid)) hi = mid
    else lo = mid + 1
  }
  return lo
}

// The first item reaching below `top` (the last item when none does) and the last item starting above
// `bottom` (never before the first).
function spanAt(tops: Float64Array, top: number, bottom: number): [number, number] {
  const n = tops.length - 1
  let first = firstPassing(0, n, (i) => tops[i + 1] > top)
  if (first >= n) first = n - 1
  const last = Math.max(first, firstPassing(0, n, (i) => tops[i] >= bottom) - 1)
  return [first, last]
}

// Items of their own heights (grouped list, details and content).
export function variableWindow(heights: readonly number[], scrollTop: number, viewport: number): RenderWindow {
  return variableWindowAt(itemTops(heights), scrollTop, viewport)
}

export function variableWindowAt(tops: Float64Array, scrollTop: number, viewport: number, overscan = OVERSCAN): RenderWindow {
  const n = tops.length - 1
  if (n <= RENDER_ALL_LIMIT || viewport <= 0) return { start: 0, end: n, before: 0, after: 0 }
  const top = Math.max(0, scrollTop)
  const [first, last] = spanAt(tops, top, top + viewport)
  const start = Math.max(0, first - overscan)
  const end = Math.min(n, last + 1 + overscan)
  return { start, end, before: tops[start], after: tops[n] - tops[end] }
}

export type GridRow<T> = { kind: 'header'; header: T } | { kind: 'cells'; cells: T[] }

// Visual rows of a grouped grid: each header alone, then its entries `columns` to a row.
export function groupedGridRows<T extends { kind: string }>(rows: readonly T[], columns: number): GridRow<T>[] {
  const out: GridRow<T>[] = []
  let current: T[] | null = null
  for (const r of rows) {
    if (r.kind === 'header') {
      current = null
      out.push({ kind: 'header', header: r })
      continue
    }
    if (!current || current.length >= columns) {
      current = []
      out.push({ kind: 'cells', cells: current })
    }
    current.push(r)
  }
  return out
}

// The window over grouped grid rows with one row of overscan.
export function groupedGridWindow<T>(gridRows: readonly GridRow<T>[], heightOf: (r: GridRow<T>) => number, scrollTop: number, viewport: number): RenderWindow {
  return groupedGridWindowAt(gridRows, itemTops(gridRows.map(heightOf)), scrollTop, viewport)
}

export function groupedGridWindowAt<T>(gridRows: readonly GridRow<T>[], tops: Float64Array, scrollTop: number, viewport: number): RenderWindow {
  const n = gridRows.length
  if (n <= RENDER_ALL_LIMIT || viewport <= 0) return { start: 0, end: n, before: 0, after: 0 }
  const top = Math.max(0, scrollTop)
  const [first, last] = spanAt(tops, top, top + viewport)
  let start = Math.max(0, first - 1)
  let end = Math.min(n, last + 2)
  // A group's first row never shows without its header, nor a header without its first row.
  if (start > 0 && gridRows[start - 1].kind === 'header') start--
  if (end < n && gridRows[end - 1].kind === 'header') end++
  return { start, end, before: tops[start], after: Math.max(0, tops[n] - tops[end]) }
}

export function placeholderCount(mode: ViewMode, height: number, iconSize: number, columns: number): number {
  if (height <= 0) return 24
  const usable = mode === 'details' ? height - DETAILS_HEADER_HEIGHT : height
  const rows = Math.max(1, Math.ceil(usable / defaultRowHeight(mode, iconSize, false)))
  const cols = isIconView(mode) ? Math.max(1, columns) : 1
  return Math.min(120, Math.max(cols, rows * cols))
}
