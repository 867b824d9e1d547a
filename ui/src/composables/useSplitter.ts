// Pointer and keyboard resizing through a splitter on one edge of a sized element: dragging or the arrow
// key pointing away from the element widens it, Home and End jump to the bounds. Each width is clamped by
// the caller's rule (which may read the window width) and saved when a drag ends and after each key.
import { onScopeDispose, ref, type Ref } from 'vue'

export interface SplitterOptions {
  width: Ref<number>
  // The sized element's edge the splitter sits on: 'left' for a pane at the window's right, 'right' for one
  // at its left.
  edge: 'left' | 'right'
  clamp: (width: number) => number
  min: number
  max: number
  save: () => void
  step?: number
  shiftStep?: number
}

export function useSplitter(options: SplitterOptions) {
  const { width, edge, clamp, min, max, save, step = 8, shiftStep = 32 } = options
  const dragging = ref(false)
  let pointer = 0
  let startX = 0
  let startWidth = 0

  function onPointerDown(event: PointerEvent) {
    if (event.button !== 0) return
    event.preventDefault()
    dragging.value = true
    pointer = event.pointerId
    startX = event.clientX
    startWidth = width.value
    ;(event.currentTarget as HTMLElement | null)?.setPointerCapture?.(event.pointerId)
  }
  function onPointerMove(event: PointerEvent) {
    if (!dragging.value || event.pointerId !== pointer) return
    width.value = clamp(edge === 'left' ? startWidth + (startX - event.clientX) : startWidth + event.clientX - startX)
  }
  function onPointerUp(event: PointerEvent) {
    if (!dragging.value || event.pointerId !== pointer) return
    dragging.value = false
    save()
  }
  function keyWidth(event: KeyboardEvent): number | null {
    const by = event.shiftKey ? shiftStep : step
    const wider = edge === 'left' ? 'ArrowLeft' : 'ArrowRight'
    const narrower = edge === 'left' ? 'ArrowRight' : 'ArrowLeft'
    if (event.key === wider) return width.value + by
    if (event.key === narrower) return width.value - by
    if (event.key === 'Home') return min
    if (event.key === 'End') return max
    return null
  }
  function onKeyDown(event: KeyboardEvent) {
    const next = keyWidth(event)
    if (next === null) return
    event.preventDefault()
    width.value = clamp(next)
    save()
  }
  onScopeDispose(() => (dragging.value = false))
  return { dragging, onPointerDown, onPointerMove, onPointerUp, onKeyDown }
}
