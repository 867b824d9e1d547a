// The window's minimum size follows the pane count: one pane needs 330 logical pixels, two need 720 (two
// panes of 240, an 8-pixel gap and 232 of side navigation); the height never goes below 400.
import { watch } from 'vue'
import { paneLayout } from '../explorer/locations/state'
import { windowInnerSize, windowIsMaximized, windowScaleFactor, windowSetMinSize, windowSetSize } from '../ipc/window'

export const MIN_HEIGHT = 400
export const minWindowWidth = (dualPane: boolean) => (dualPane ? 720 : 330)

export async function applyPaneWindowSize(dualPane: boolean): Promise<void> {
  const maximized = await windowIsMaximized()
  if (maximized.ok && maximized.value === true) return
  const width = minWindowWidth(dualPane)
  const set = await windowSetMinSize(width, MIN_HEIGHT)
  if (!set.ok) return void console.error('dual-pane window min size failed', set.error)
  if (!dualPane) return
  const [inner, scale] = await Promise.all([windowInnerSize(), windowScaleFactor()])
  if (!inner.ok || !scale.ok) return void console.error('dual-pane window min size failed', inner.ok ? scale : inner)
  const factor = typeof scale.value === 'number' && scale.value > 0 ? scale.value : 1
  const logicalWidth = inner.value.width / factor
  if (logicalWidth >= width) return
  const grown = await windowSetSize(width, Math.max(MIN_HEIGHT, inner.value.height / factor))
  if (!grown.ok) console.error('dual-pane window min size failed', grown.error)
}

// Sets the minimum size again whenever the explorer switches dual pane; returns the stop function.
export const followPaneCount = (): (() => void) =>
  watch(
    () => paneLayout.dualPane,
    (dual) => void applyPaneWindowSize(dual),
  )
