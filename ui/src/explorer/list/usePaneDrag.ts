// Drag and drop on one pane's list: rows carry the selection (or themselves); folders and the background
// accept drops, and the element under the pointer is marked while it would take one.
import { onBeforeUnmount, ref, type ComputedRef, type Ref } from 'vue'
import type { PageEntry } from '../locations/pageListing'
import { isProviderLocation, isRecycleBinLocation } from '../../platform/locationRules'
import { selection } from '../selection'
import { armDragPaths, clearDragState, clearDropHint, dragOverTarget, startRowDrag } from '../dnd/dragDrop'
import { dropAndReport } from '../dnd/dropReport'

export interface PaneDragSource {
  location: () => string
  scroller: Ref<HTMLElement | null>
  selectedSet: ComputedRef<Set<string>>
  t: (key: string, params?: Record<string, unknown>) => string
}

export function usePaneDrag(source: PaneDragSource) {
  const dropTarget = ref<string | null>(null)

  const draggedPaths = (e: PageEntry) => (source.selectedSet.value.has(e.path) ? [...selection.selectedPaths] : [e.path])
  const acceptsDrops = (location: string) => !!location && !isProviderLocation(location) && !isRecycleBinLocation(location)

  function onRowMouseDown(e: PageEntry, event: MouseEvent) {
    if (event.button !== 0) return
    armDragPaths(draggedPaths(e))
  }

  function onRowDragStart(e: PageEntry, event: DragEvent) {
    startRowDrag(event, draggedPaths(e))
  }

  function onRowDragOver(e: PageEntry, event: DragEvent) {
    if (e.kind !== 'dir') return
    if (dragOverTarget(event, e.path, { rejectIfSelected: true })) dropTarget.value = e.path
    else if (dropTarget.value === e.path) dropTarget.value = null
  }

  function onListDragOver(event: DragEvent) {
    const location = source.location()
    if (!acceptsDrops(location)) return
    if (dragOverTarget(event, location)) dropTarget.value = location
  }

  function onDragLeave(event: DragEvent) {
    if (!source.scroller.value?.contains(event.relatedTarget as Node | null)) {
      dropTarget.value = null
      clearDropHint()
    }
  }

  async function onDrop(target: string, event: DragEvent) {
    dropTarget.value = null
    await dropAndReport(event, target, source.t)
  }

  function onRowDrop(e: PageEntry, event: DragEvent) {
    if (e.kind !== 'dir') return
    void onDrop(e.path, event)
  }

  function onListDrop(event: DragEvent) {
    const location = source.location()
    if (!acceptsDrops(location)) return
    void onDrop(location, event)
  }

  onBeforeUnmount(clearDragState)

  return { dropTarget, onRowMouseDown, onRowDragStart, onRowDragOver, onRowDrop, onListDragOver, onDragLeave, onListDrop }
}
