// Hand-off to the system's own context menu. While it is open, and for 200 ms after it closed, the page
// swallows pointer and click events so that the click dismissing it does not reach the list.
import { shellShowContextMenu } from '../../ipc/shell'

const SHIELDED = ['pointerdown', 'mousedown', 'mouseup', 'click', 'dblclick', 'contextmenu']
let shields = 0
let busy = false

function swallow(event: Event): void {
  event.preventDefault()
  event.stopPropagation()
  event.stopImmediatePropagation()
}

function raiseShield(): () => void {
  if (shields++ === 0) for (const type of SHIELDED) window.addEventListener(type, swallow, true)
  return () =>
    setTimeout(() => {
      if (--shields === 0) for (const type of SHIELDED) window.removeEventListener(type, swallow, true)
    }, 200)
}

export function screenPoint(clientX: number, clientY: number): { x: number; y: number } {
  const ratio = window.devicePixelRatio || 1
  return { x: Math.round((window.screenX + clientX) * ratio), y: Math.round((window.screenY + clientY) * ratio) }
}

// Answers the text to notice, or null.
export async function showSystemMenu(path: string, clientX: number, clientY: number): Promise<string | null> {
  if (busy || !path) return null
  busy = true
  const lower = raiseShield()
  try {
    const { x, y } = screenPoint(clientX, clientY)
    const r = await shellShowContextMenu(path, x, y)
    if (!r.ok) return r.error
    if (!r.value?.success && r.value?.error) return r.value.error
    return null
  } finally {
    busy = false
    lower()
  }
}
