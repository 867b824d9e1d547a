// Which list rows ask for icons, with or without thumbnails, in which order, and which requests are
// withdrawn. `planIconWindows` is pure; `createIconPlanner` keeps the per-pane retain windows and the
// scroll-speed gate and talks to the icon client.
import * as client from './iconClient'
import { firstPassing, itemTops } from '../viewState/metrics'

const THUMB_EXTENSIONS = new Set([
  'png',
  'jpg',
  'jpeg',
  'jpe',
  'jfif',
  'gif',
  'bmp',
  'dib',
  'webp',
  'ico',
  'tif',
  'tiff',
  'heic',
  'heif',
  'avif',
  'svg',
  'mp4',
  'm4v',
  'mkv',
  'webm',
  'avi',
  'mov',
  'wmv',
  'flv',
  'mpeg',
  'mpg',
  'mpe',
  'ts',
  'm2ts',
  '3gp',
  '3g2',
])

export function fileExtension(path: string): string {
  const trimmed = (path ?? '').replace(/[/\\]+$/, '')
  const parts = trimmed.split(/[/\\]/)
  const name = parts[parts.length - 1] ?? ''
  const dot = name.lastIndexOf('.')
  if (dot <= 0 || dot === name.length - 1) return ''
  return name.slice(dot + 1).toLowerCase()
}

export function wantsContentThumbnail(kind: string, path: string): boolean {
  if (kind === 'dir') return false
  return THUMB_EXTENSIONS.has(fileExtension(path))
}

export const isIconViewMode = (mode: string) => mode.startsWith('icons')
const isGridOrder = (mode: string) => isIconViewMode(mode) || mode === 'tiles'

export interface PlanEntry {
  path: string
  kind: string
}

export type GroupedLayout =
  { kind: 'grid'; rows: { height: number; entries: PlanEntry[] }[] } | { kind: 'items'; items: { height: number; entry?: PlanEntry }[] }

export interface PaneInput {
  id: string
  entries: readonly PlanEntry[]
  viewMode: string
  iconSize: number
  scrollTop: number
  viewportHeight: number
  columns: number
  stride: number
  onProvider: boolean
  grouped?: GroupedLayout
}

export interface PaneWindows {
  request: PlanEntry[]
  retain: PlanEntry[]
}

export interface CacheView {
  hasCached(path: string, size: number): boolean
  knownThumbless(path: string, size: number): boolean
}

const clientCache: CacheView = { hasCached: client.hasCachedShellIcon, knownThumbless: client.isKnownThumbless }

function rowsSlice(entries: readonly PlanEntry[], columns: number, from: number, to: number): PlanEntry[] {
  return entries.slice(from * columns, to * columns)
}

interface GroupedUnits {
  tops: Float64Array // tops[i] is the top of unit i, tops[n] the total height
  entries: PlanEntry[][]
}

// A layout is derived once per listing or layout change and planned on every scroll frame: its unit
// offsets are computed once per layout object, so a plan costs a binary search, not a pass over it.
const unitsCache = new WeakMap<GroupedLayout, GroupedUnits>()

function groupedUnits(layout: GroupedLayout): GroupedUnits {
  const cached = unitsCache.get(layout)
  if (cached) return cached
  const parts: { height: number; entries: PlanEntry[] }[] =
    layout.kind === 'grid' ? layout.rows : layout.items.map((item) => ({ height: item.height, entries: item.entry ? [item.entry] : [] }))
  const units = { tops: itemTops(parts.map((p) => p.height)), entries: parts.map((p) => p.entries) }
  unitsCache.set(layout, units)
  return units
}

function groupedWindows(layout: GroupedLayout, scrollTop: number, viewport: number): PaneWindows {
  const { tops, entries } = groupedUnits(layout)
  const n = entries.length
  if (n === 0) return { request: [], retain: [] }
  const all = () => entries.flat()
  if (viewport <= 0 || (layout.kind === 'items' && n <= 80)) return { request: all(), retain: all() }
  const bottom = scrollTop + viewport
  // The first unit whose bottom reaches the scroll top (grid rows must reach past it).
  let first = firstPassing(0, n, (i) => (layout.kind === 'grid' ? tops[i + 1] > scrollTop : tops[i + 1] >= scrollTop))
  if (first >= n) first = n - 1
  const last = Math.max(first, firstPassing(first, n, (i) => tops[i] >= bottom) - 1)
  const span = (widen: number) => entries.slice(Math.max(0, first - widen), Math.min(n, last + 1 + widen)).flat()
  return { request: span(1), retain: span(3) }
}

// The request and retain windows of one pane (before priority ordering by the caller).
export function planPaneWindows(pane: PaneInput, cache: CacheView = clientCache): PaneWindows {
  if (pane.grouped) return groupedWindows(pane.grouped, pane.scrollTop, pane.viewportHeight)
  const columns = Math.max(1, pane.columns)
  const totalRows = Math.ceil(pane.entries.length / columns)
  if (!(pane.viewportHeight > 0) || !(pane.stride > 0)) {
    const first = rowsSlice(pane.entries, columns, 0, Math.min(6, totalRows))
    return { request: first, retain: first }
  }
  const firstRow = Math.min(Math.max(0, Math.floor(pane.scrollTop / pane.stride)), Math.max(0, totalRows - 1))
  const rows = Math.max(1, Math.ceil(pane.viewportHeight / pane.stride) + 1)
  const lastRow = Math.min(totalRows, firstRow + rows) - 1
  const fromRow = (widen: number) => Math.max(0, firstRow - widen)
  const window = (widen: number) => rowsSlice(pane.entries, columns, fromRow(widen), Math.min(totalRows, lastRow + 1 + widen))
  const visible = window(0)
  const cold =
    isIconViewMode(pane.viewMode) &&
    !pane.onProvider &&
    visible.some((e) => wantsContentThumbnail(e.kind, e.path) && !cache.hasCached(e.path, pane.iconSize) && !cache.knownThumbless(e.path, pane.iconSize))
  const widen = cold ? 0 : 1
  let request = window(widen)
  if (isGridOrder(pane.viewMode)) {
    // Nearest rows to the middle of the view first. The request is one run of entries, so an entry's
    // index in the listing is where the run starts plus its place in it.
    const centre = (firstRow + lastRow) / 2
    const start = fromRow(widen) * columns
    const distance = (i: number) => Math.abs(Math.floor((start + i) / columns) - centre)
    request = request
      .map((entry, i) => ({ entry, i }))
      .sort((a, b) => distance(a.i) - distance(b.i) || a.i - b.i)
      .map((x) => x.entry)
  }
  return { request, retain: window(3) }
}

export interface IconRequestPlan {
  paneId: string
  size: number
  items: { path: string; preferThumbnail: boolean }[]
}

// Turns the request windows into icon requests; thumbnails only in icon views while allowed.
export function planIconRequests(panes: readonly PaneInput[], windows: readonly PaneWindows[], thumbnailsAllowed: boolean): IconRequestPlan[] {
  const anyViewport = panes.some((p) => p.viewportHeight > 0)
  return panes.map((pane, i) => {
    const items: { path: string; preferThumbnail: boolean }[] = []
    if (!pane.onProvider) {
      const iconView = isIconViewMode(pane.viewMode)
      const thumbs = iconView && thumbnailsAllowed && anyViewport
      for (const e of windows[i].request) {
        const eligible = wantsContentThumbnail(e.kind, e.path)
        if (eligible && iconView && !thumbs) continue
        items.push({ path: e.path, preferThumbnail: eligible && thumbs })
      }
      if (iconView) items.sort((a, b) => Number(a.preferThumbnail) - Number(b.preferThumbnail))
    }
    return { paneId: pane.id, size: pane.iconSize, items }
  })
}

export const SCROLL_GATE_WINDOW_MS = 120
export const SCROLL_GATE_SPEED = 1.25
export const SCROLL_GATE_REOPEN_MS = 140

export interface IconPlanner {
  plan(panes: readonly PaneInput[]): void
  onScroll(paneId: string, scrollTop: number, now?: number): void
  reset(): void
  dispose(): void
  thumbnailsAllowed(): boolean
}

// `replan` is called when the scroll gate opens again, so the list plans once more with current panes.
export function createIconPlanner(replan: () => void): IconPlanner {
  const previousRetain = new Map<string, Set<string>>()
  const lastScroll = new Map<string, { top: number; at: number }>()
  let allowed = true
  let gateTimer: ReturnType<typeof setTimeout> | null = null

  const clearGate = () => {
    if (gateTimer !== null) clearTimeout(gateTimer)
    gateTimer = null
  }

  return {
    thumbnailsAllowed: () => allowed,
    plan(panes) {
      const windows = panes.map((p) => planPaneWindows(p))
      panes.forEach((pane, i) => {
        const retain = new Set(windows[i].retain.map((e) => e.path))
        const before = previousRetain.get(pane.id)
        if (before) {
          const gone = [...before].filter((p) => !retain.has(p))
          if (gone.length) client.forgetIconRequests(gone, pane.iconSize)
        }
        previousRetain.set(pane.id, retain)
      })
      client.setVisibleIconPaths(windows.flatMap((w) => w.request.map((e) => e.path)))
      const plans = planIconRequests(panes, windows, allowed)
      // Priority requests go to the front of the queue, so the last call ends up first: primary last.
      for (const plan of [...plans].reverse()) {
        if (plan.items.length) client.requestShellIcons(plan.items, plan.size, true, { priority: true })
      }
    },
    onScroll(paneId, scrollTop, now = Date.now()) {
      const last = lastScroll.get(paneId)
      lastScroll.set(paneId, { top: scrollTop, at: now })
      if (last) {
        const elapsed = now - last.at
        if (elapsed > 0 && elapsed < SCROLL_GATE_WINDOW_MS && Math.abs(scrollTop - last.top) / elapsed >= SCROLL_GATE_SPEED) {
          allowed = false
          client.dropThumbnailRequests()
        }
      }
      clearGate()
      gateTimer = setTimeout(() => {
        gateTimer = null
        allowed = true
        replan()
      }, SCROLL_GATE_REOPEN_MS)
    },
    reset() {
      clearGate()
      allowed = true
      lastScroll.clear()
      previousRetain.clear()
      client.cancelAllIconRequests()
    },
    dispose() {
      clearGate()
      allowed = true
      lastScroll.clear()
      previousRetain.clear()
      client.cancelAllIconRequests()
      client.setVisibleIconPaths([])
    },
  }
}
