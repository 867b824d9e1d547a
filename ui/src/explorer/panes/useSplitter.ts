// Pointer and keyboard resizing of a side pane whose splitter sits on its left edge: dragging left
// widens the pane; the width is clamped with the window width and stored when the drag ends.
import { ref } from 'vue'
import { clampPaneWidth, splitterKeyWidth, windowWidth, type PaneWidthStore } from './paneWidths'

export function useSplitter(store: PaneWidthStore) {
  const dragging = ref(false)
  let startX = 0
  let startWidth = 0

  function onPointerDown(event: PointerEvent) {
    if (event.button !== 0) return
    event.preventDefault()
    dragging.value = true
    startX = event.clientX
    startWidth = store.width.value
    ;(event.currentTarget as HTMLElement | null)?.setPointerCapture?.(event.pointerId)
  }
  function onPointerMove(event: PointerEvent) {
    if (!dragging.value) return
    store.width.value = clampPaneWidth(startWidth + (startX - event.clientX), store.fallback, windowWidth())
  }
  function onPointerUp() {
    if (!dragging.value) return
    dragging.value = false
    store.save()
  }
  function onKeyDown(event: KeyboardEvent) {
    const next = splitterKeyWidth(event.key, event.shiftKey, store.width.value)
    if (next === null) return
    event.preventDefault()
    store.width.value = clampPaneWidth(next, store.fallback, windowWidth())
    store.save()
  }
  return { dragging, onPointerDown, onPointerMove, onPointerUp, onKeyDown }
}
