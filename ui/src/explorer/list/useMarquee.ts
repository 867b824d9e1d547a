// The marquee on a pane's background: a press on empty space starts it (clearing the selection unless a
// modifier is held), moving selects the rows it touches, and the click that ends a moved marquee is
// swallowed so it does not clear that selection again.
import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'
import { clearSelection, marqueeHits, marqueeMoved, rectFromPoints, setSelection, type Rect } from '../selection'

// Whether a pointer event landed on the list's empty space rather than a row or a header.
export function isBackground(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null
  if (!el) return false
  return !el.closest('.row') && !el.closest('.list-header') && !el.closest('.group-header')
}

export interface MarqueeSource {
  scroller: Ref<HTMLElement | null>
  // Icon and tile views hit-test the icon box of a row instead of the whole row.
  canvasView: Ref<boolean>
  interactive: () => boolean
}

export function useMarquee(source: MarqueeSource) {
  const { scroller, canvasView } = source
  const marquee = ref<Rect | null>(null)
  let marqueeStart: { x: number; y: number } | null = null
  let marqueeHasMoved = false
  let swallowClick = false

  function contentPoint(event: MouseEvent) {
    const el = scroller.value!
    const box = el.getBoundingClientRect()
    return { x: event.clientX - box.left + el.scrollLeft, y: event.clientY - box.top + el.scrollTop }
  }

  function startMarquee(event: MouseEvent) {
    if (!source.interactive() || event.button !== 0 || !isBackground(event.target)) return
    if (event.offsetX > (scroller.value?.clientWidth ?? Infinity)) return // the scroll bar
    marqueeStart = contentPoint(event)
    marqueeHasMoved = false
    marquee.value = { x: marqueeStart.x, y: marqueeStart.y, w: 0, h: 0 }
    if (!(event.ctrlKey || event.metaKey || event.shiftKey)) clearSelection()
  }

  function onWindowMouseMove(event: MouseEvent) {
    if (!marqueeStart || !scroller.value) return
    const p = contentPoint(event)
    const rect = rectFromPoints(marqueeStart.x, marqueeStart.y, p.x, p.y)
    marquee.value = rect
    if (marqueeMoved(rect)) marqueeHasMoved = true
    if (rect.w < 2 || rect.h < 2) return
    const el = scroller.value
    const box = el.getBoundingClientRect()
    const client = {
      left: rect.x - el.scrollLeft + box.left,
      top: rect.y - el.scrollTop + box.top,
      right: rect.x + rect.w - el.scrollLeft + box.left,
      bottom: rect.y + rect.h - el.scrollTop + box.top,
    }
    const hits = [...el.querySelectorAll<HTMLElement>('.row[data-entry-path]')].map((row) => {
      let target: HTMLElement = row
      if (canvasView.value) {
        const kind = row.querySelector<HTMLElement>('.kind')
        const kb = kind?.getBoundingClientRect()
        if (kind && kb && kb.width > 0 && kb.height > 0) target = kind
      }
      const b = target.getBoundingClientRect()
      return { path: row.dataset.entryPath!, box: { left: b.left, top: b.top, right: b.right, bottom: b.bottom } }
    })
    const chosen = marqueeHits(client, hits)
    setSelection(chosen, chosen[0] ?? null)
  }

  function onWindowMouseUp() {
    if (!marqueeStart) return
    if (marqueeHasMoved) swallowClick = true
    marqueeStart = null
    marquee.value = null
    // A click that follows a moved marquee arrives right after this; later clicks are real.
    setTimeout(() => (swallowClick = false), 0)
  }

  // True once for the click that ends a moved marquee: the caller ignores that click.
  function takeSwallowedClick(): boolean {
    if (!swallowClick) return false
    swallowClick = false
    return true
  }

  onMounted(() => {
    window.addEventListener('mousemove', onWindowMouseMove)
    window.addEventListener('mouseup', onWindowMouseUp)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('mousemove', onWindowMouseMove)
    window.removeEventListener('mouseup', onWindowMouseUp)
  })

  return { marquee, startMarquee, takeSwallowedClick }
}
