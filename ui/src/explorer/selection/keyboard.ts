// Arrow-key movement over the display order, icon grids and grouped grids.
export type ArrowKey = 'ArrowUp' | 'ArrowDown' | 'ArrowLeft' | 'ArrowRight'

export function arrowKeyOf(key: string): ArrowKey | null {
  const k = key.toLowerCase()
  if (k === 'arrowup') return 'ArrowUp'
  if (k === 'arrowdown') return 'ArrowDown'
  if (k === 'arrowleft') return 'ArrowLeft'
  if (k === 'arrowright') return 'ArrowRight'
  return null
}

// The index the movement starts from: the selected anchor, else the last selected path in display order.
export function currentIndex(order: readonly string[], selected: readonly string[], anchor: string | null): number {
  if (anchor != null && selected.includes(anchor)) {
    const i = order.indexOf(anchor)
    if (i >= 0) return i
  }
  const chosen = new Set(selected)
  for (let i = order.length - 1; i >= 0; i--) if (chosen.has(order[i])) return i
  return -1
}

export function moveFlat(count: number, from: number, key: ArrowKey, columns: number): number | null {
  if (count <= 0) return null
  if (from < 0) return key === 'ArrowUp' || key === 'ArrowLeft' ? count - 1 : 0
  const cols = Math.max(1, columns)
  if (cols === 1) {
    if (key === 'ArrowUp' || key === 'ArrowLeft') return Math.max(0, from - 1)
    return Math.min(count - 1, from + 1)
  }
  switch (key) {
    case 'ArrowLeft':
      return Math.max(0, from - 1)
    case 'ArrowRight':
      return Math.min(count - 1, from + 1)
    case 'ArrowUp':
      return from - cols >= 0 ? from - cols : from
    case 'ArrowDown':
      return from + cols < count ? from + cols : from
  }
}

// Movement in a grid of visual rows (header rows are empty lists).
export function moveInGrid(grid: readonly (readonly string[])[], current: string, key: ArrowKey): string | null {
  let row = -1
  let col = -1
  for (let r = 0; r < grid.length && row < 0; r++) {
    const c = grid[r].indexOf(current)
    if (c >= 0) {
      row = r
      col = c
    }
  }
  if (row < 0) return null
  if (key === 'ArrowLeft') return col > 0 ? grid[row][col - 1] : null
  if (key === 'ArrowRight') return col + 1 < grid[row].length ? grid[row][col + 1] : null
  const step = key === 'ArrowUp' ? -1 : 1
  for (let r = row + step; r >= 0 && r < grid.length; r += step) {
    if (grid[r].length) return grid[r][Math.min(col, grid[r].length - 1)]
  }
  return null
}

export interface MoveResult {
  paths: string[]
  anchor: string
  focus: string
}

// One arrow key press: the new selection, anchor and focused path, or null when nothing moves. `focus` is
// the row the previous press reached: a press moves on from there, so each Shift+Arrow extends the range
// kept from the anchor by one more row.
export function arrowMove(options: {
  key: ArrowKey
  shift: boolean
  order: readonly string[]
  selected: readonly string[]
  anchor: string | null
  columns: number
  grid?: readonly (readonly string[])[] | null
  focus?: string | null
}): MoveResult | null {
  const { key, shift, order, selected, anchor } = options
  if (!order.length) return null
  const focus = options.focus != null && selected.includes(options.focus) && order.includes(options.focus) ? options.focus : null
  if (options.grid) {
    const start = focus
      ? focus
      : anchor != null && selected.includes(anchor)
        ? anchor
        : (() => {
            const i = currentIndex(order, selected, null)
            return i >= 0 ? order[i] : order[0]
          })()
    const target = options.grid.length ? moveInGrid(options.grid, start, key) : null
    if (!target) return null
    if (!shift) return { paths: [target], anchor: target, focus: target }
    const rangeAnchor = anchor != null && selected.includes(anchor) ? anchor : start
    return { paths: slice(order, rangeAnchor, target), anchor: rangeAnchor, focus: target }
  }
  const from = focus ? order.indexOf(focus) : currentIndex(order, selected, anchor)
  const to = moveFlat(order.length, from, key, options.columns)
  if (to == null) return null
  const target = order[to]
  if (!shift) return { paths: [target], anchor: target, focus: target }
  const rangeAnchor = anchor != null && order.includes(anchor) ? anchor : from >= 0 ? order[from] : target
  return { paths: slice(order, rangeAnchor, target), anchor: rangeAnchor, focus: target }
}

function slice(order: readonly string[], a: string, b: string): string[] {
  const i = order.indexOf(a)
  const j = order.indexOf(b)
  if (i < 0 || j < 0) return [b]
  return order.slice(Math.min(i, j), Math.max(i, j) + 1)
}
