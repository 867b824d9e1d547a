// The page-wide selection: selected paths in selection order and an anchor, shared by both panes.
import { reactive } from 'vue'
import { locationKey } from '../../platform/locationRules'

export const selection = reactive<{ selectedPaths: string[]; selectionAnchor: string | null }>({
  selectedPaths: [],
  selectionAnchor: null,
})

export function selectOnly(path: string): void {
  selection.selectedPaths = [path]
  selection.selectionAnchor = path
}

export function clearSelection(): void {
  selection.selectedPaths = []
  selection.selectionAnchor = null
}

export const isSelected = (path: string) => selection.selectedPaths.includes(path)

export function toggleSelected(path: string): void {
  const i = selection.selectedPaths.indexOf(path)
  selection.selectedPaths = i >= 0 ? selection.selectedPaths.filter((p) => p !== path) : [...selection.selectedPaths, path]
  selection.selectionAnchor = path
}

export function setSelection(paths: readonly string[], anchor?: string | null): void {
  selection.selectedPaths = [...paths]
  selection.selectionAnchor = anchor ?? paths[0] ?? null
}

// Selects the slice of `order` between the anchor and the path; unknown ends select the path alone.
export function rangeOf(order: readonly string[], anchor: string | null, path: string): { paths: string[]; anchor: string } {
  const to = order.indexOf(path)
  if (to < 0) return { paths: [path], anchor: path }
  if (anchor == null) return { paths: [path], anchor: path }
  const from = order.indexOf(anchor)
  if (from < 0) return { paths: [path], anchor: path }
  const [a, b] = from <= to ? [from, to] : [to, from]
  return { paths: order.slice(a, b + 1), anchor }
}

export function selectRange(order: readonly string[], anchor: string | null, path: string): void {
  const previous = selection.selectionAnchor
  const range = rangeOf(order, anchor, path)
  selection.selectedPaths = range.paths
  if (previous != null && order.includes(previous)) selection.selectionAnchor = previous
  else selection.selectionAnchor = anchor != null && order.includes(anchor) ? anchor : path
}

export const escapeAction = (count: number): 'clear-selection' | 'pass-through' => (count > 0 ? 'clear-selection' : 'pass-through')

export function selectedEntriesOf<T extends { path: string }>(entries: readonly T[]): T[] {
  const chosen = new Set(selection.selectedPaths)
  return entries.filter((e) => chosen.has(e.path))
}

// The path to select after `removed` left `order`: the first later survivor, else the nearest earlier one.
export function nextAfterRemoval(order: readonly string[], removed: readonly string[]): string | null {
  if (!order.length || !removed.length) return null
  const gone = new Set(removed.map(locationKey))
  let last = -1
  order.forEach((p, i) => {
    if (gone.has(locationKey(p))) last = i
  })
  if (last < 0) return null
  for (let i = last + 1; i < order.length; i++) if (!gone.has(locationKey(order[i]))) return order[i]
  for (let i = last - 1; i >= 0; i--) if (!gone.has(locationKey(order[i]))) return order[i]
  return null
}
