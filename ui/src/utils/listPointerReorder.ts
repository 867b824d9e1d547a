// Reordering a list by dragging its rows with the pointer (not the web view's drag and drop). A press
// becomes a drag after a few pixels; the list is told which row moves where and performs the move itself.
import { reactive } from 'vue'

export interface ReorderOptions {
  itemSelector?: string
  thresholdPx?: number
  clickSuppressMs?: number
  landAnimMs?: number
  ignoreSelector?: string
  getPreview?: (id: string) => { label: string; meta?: string } | null | undefined
  onReorder: (sourceId: string, targetId: string) => unknown | Promise<unknown>
}

export interface DragPreview {
  label: string
  meta: string
  width: number
  height: number
  offsetX: number
  offsetY: number
  x: number
  y: number
}

export interface ReorderState {
  dragFromId: string | null
  dragOverId: string | null
  dropEdge: 'before' | 'after' | null
  dragMoved: boolean
  dragPreview: DragPreview | null
  landedId: string | null
}

const IGNORE = "input, textarea, button, a, select, [contenteditable='true'], .list-more-menu, .list-inline-rename"

export function createListPointerReorder(options: ReorderOptions) {
  const itemSelector = options.itemSelector ?? '[data-list-item-id]'
  const threshold = options.thresholdPx ?? 6
  const suppressMs = options.clickSuppressMs ?? 220
  const landMs = options.landAnimMs ?? 280
  const ignore = options.ignoreSelector ?? IGNORE

  const state = reactive<ReorderState>({ dragFromId: null, dragOverId: null, dropEdge: null, dragMoved: false, dragPreview: null, landedId: null })
  let press: { pointerId: number; id: string; x: number; y: number; dragging: boolean } | null = null
  let suppressTimer: ReturnType<typeof setTimeout> | null = null
  let landTimer: ReturnType<typeof setTimeout> | null = null
  let reordering = false

  const rowOf = (id: string) =>
    Array.from(document.querySelectorAll<HTMLElement>(itemSelector)).find((el) => el.getAttribute('data-list-item-id') === id) ?? null

  function detach() {
    window.removeEventListener('pointermove', onMove)
    window.removeEventListener('pointerup', onRelease)
    window.removeEventListener('pointercancel', onRelease)
  }

  function buildPreview(event: PointerEvent, id: string): DragPreview | null {
    const row = rowOf(id)
    if (!row) return null
    const box = row.getBoundingClientRect()
    const given = options.getPreview?.(id)
    const label = given?.label || row.querySelector('strong')?.textContent?.trim() || row.textContent?.trim() || id
    const meta = given?.label ? (given.meta ?? '') : (row.querySelector('.fluent-page-meta')?.textContent?.trim() ?? '')
    return {
      label,
      meta,
      width: Math.round(box.width),
      height: Math.round(box.height),
      offsetX: press!.x - box.left,
      offsetY: press!.y - box.top,
      x: event.clientX,
      y: event.clientY,
    }
  }

  function rowUnder(x: number, y: number): string | null {
    for (const el of Array.from(document.querySelectorAll<HTMLElement>(itemSelector))) {
      const box = el.getBoundingClientRect()
      const id = el.getAttribute('data-list-item-id')
      if (id && x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return id
    }
    return null
  }

  function onMove(event: PointerEvent) {
    if (!press || event.pointerId !== press.pointerId) return
    if (!press.dragging) {
      if (Math.hypot(event.clientX - press.x, event.clientY - press.y) < threshold) return
      press.dragging = true
      state.dragMoved = true
      state.dragPreview = buildPreview(event, press.id)
    } else if (state.dragPreview) {
      state.dragPreview.x = event.clientX
      state.dragPreview.y = event.clientY
    }
    const over = rowUnder(event.clientX, event.clientY)
    if (!over || over === press.id) {
      state.dragOverId = null
      state.dropEdge = null
      return
    }
    const ids = Array.from(document.querySelectorAll<HTMLElement>(itemSelector)).map((el) => el.getAttribute('data-list-item-id'))
    state.dragOverId = over
    state.dropEdge = ids.indexOf(press.id) < ids.indexOf(over) ? 'after' : 'before'
  }

  async function onRelease(event: PointerEvent) {
    if (!press || event.pointerId !== press.pointerId) return
    const { id: source, dragging } = press
    const target = state.dragOverId
    press = null
    detach()
    state.dragFromId = null
    state.dragOverId = null
    state.dropEdge = null
    state.dragPreview = null
    if (!dragging) return
    event.preventDefault()
    if (suppressTimer) clearTimeout(suppressTimer)
    state.dragMoved = true
    suppressTimer = setTimeout(() => {
      state.dragMoved = false
      suppressTimer = null
    }, suppressMs)
    if (!target || target === source || reordering) return
    reordering = true
    try {
      await options.onReorder(source, target)
      if (landTimer) clearTimeout(landTimer)
      state.landedId = source
      landTimer = setTimeout(() => {
        state.landedId = null
        landTimer = null
      }, landMs)
    } catch {
      // The list reports its own failure; no landing mark.
    } finally {
      reordering = false
    }
  }

  function onPointerDown(event: PointerEvent, id: string) {
    if (event.button !== 0) return
    const target = event.target as Element | null
    if (target && typeof target.closest === 'function' && target.closest(ignore)) return
    detach()
    press = { pointerId: event.pointerId, id, x: event.clientX, y: event.clientY, dragging: false }
    state.dragFromId = id
    state.dragOverId = null
    state.dropEdge = null
    state.dragPreview = null
    if (!suppressTimer) state.dragMoved = false
    window.addEventListener('pointermove', onMove)
    window.addEventListener('pointerup', onRelease)
    window.addEventListener('pointercancel', onRelease)
  }

  function dispose() {
    detach()
    press = null
    if (suppressTimer) clearTimeout(suppressTimer)
    if (landTimer) clearTimeout(landTimer)
    suppressTimer = landTimer = null
    Object.assign(state, { dragFromId: null, dragOverId: null, dropEdge: null, dragMoved: false, dragPreview: null, landedId: null })
  }

  return { state, onPointerDown, shouldSuppressActivate: () => state.dragMoved, dispose }
}
