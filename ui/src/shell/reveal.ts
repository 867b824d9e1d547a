// Shows the hidden main window once the page has booted, unless the back end says to stay in the tray.
import { revealMainWindow, startupShouldReveal } from '../ipc/app'
import { windowIsMaximized, windowMaximize } from '../ipc/window'
import { isMacPlatform } from '../platform/platformCapabilities'
import { chromeShown } from '../boot/afterFirstListing'
import { delay, framesOrTimeout } from '../boot/scheduling'
import { markStartup } from '../boot/startupMarks'

let shown: () => void = () => {}
// Settles once the window has been asked to show itself at start-up (never when it stays in the tray).
export const startupWindowShown = new Promise<void>((resolve) => {
  shown = resolve
})

export async function revealMainWindowOnStartup(): Promise<void> {
  // The wait for two frames counts from here: in a page not yet shown it is mostly its 100 ms fallback,
  // which then runs while the reveal's questions and the first listing are answered. A window that had to
  // be maximised waits for two frames of its new size.
  let frames = framesOrTimeout(100)
  try {
    const reveal = await startupShouldReveal()
    if (!reveal.ok || reveal.value !== true) {
      if (reveal.ok) markStartup('reveal:skipped_autostart_hidden')
      else console.warn(`[QFD_startup] reveal decision unavailable: ${reveal.error}`)
      return
    }
    if (!isMacPlatform()) {
      const maximized = await windowIsMaximized()
      if (!maximized.ok || maximized.value !== true) {
        markStartup('reveal:maximize')
        await windowMaximize()
        await delay(50)
        frames = framesOrTimeout(100)
      }
    }
    markStartup('reveal:sized')
    // The window is shown with the explorer's tab strip and toolbar in place, never without them.
    await Promise.all([frames, chromeShown()])
    await revealMainWindow()
    markStartup('reveal:shown')
    shown()
  } catch {
    // The reveal never breaks the page.
  }
}
