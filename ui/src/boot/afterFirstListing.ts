// What the window shows besides the explorer's list may wait until the first listing is on screen: until
// then the page's main thread belongs to the listing, and every command's answer waits for that thread.
// The start-up holds two sets back:
// - the explorer's tab strip and toolbar, the side navigation's items and the status bar's texts follow in
//   the task after the first listing is shown (one painted frame after it when the page is visible), or at
//   the first key press, whichever comes first; their space is kept for them meanwhile;
// - the folder tree and the dialog and overlay hosts follow one painted frame after it.
// A page whose start shows no listing gets each at the latest after its limit.
import { ref, watch, type Ref } from 'vue'
import { afterNextPaint } from './scheduling'

export const SECONDARY_CHROME_LIMIT_MS = 1500
export const CHROME_LIMIT_MS = 600

export const secondaryChromeReady = ref(true)
export const chromeReady = ref(true)

let releaseChromeNow: () => void = () => {}

// The next task: a message to itself, which a page that is not shown does not hold back as it does timers.
function inNextTask(fn: () => void): void {
  if (typeof MessageChannel !== 'function') {
    setTimeout(fn, 0)
    return
  }
  const channel = new MessageChannel()
  channel.port1.onmessage = () => {
    channel.port1.close()
    fn()
  }
  channel.port2.postMessage(null)
}

// A page that is not shown paints no frame (and runs no animation frame), so it only waits for the next task.
function afterShown(fn: () => void): void {
  if (typeof document !== 'undefined' && document.visibilityState === 'hidden') inNextTask(fn)
  else afterNextPaint(fn)
}

// Sets `ready` false until `listingShown` (which reads reactive state) first holds and `follow` has run
// its course, or the limit passes; answers the release, which may also be called early.
function holdUntil(ready: Ref<boolean>, listingShown: () => boolean, limitMs: number, follow: (fn: () => void) => void): () => void {
  if (!ready.value) return () => {}
  ready.value = false
  let released = false
  const timer = setTimeout(() => release(), limitMs)
  const stop = watch(listingShown, (shown) => shown && follow(release), { flush: 'post' })
  function release() {
    if (released) return
    released = true
    stop()
    clearTimeout(timer)
    ready.value = true
  }
  if (listingShown()) follow(release)
  return release
}

export function holdSecondaryChromeUntil(listingShown: () => boolean, limitMs = SECONDARY_CHROME_LIMIT_MS): void {
  holdUntil(secondaryChromeReady, listingShown, limitMs, afterNextPaint)
}

export function holdChromeUntil(listingShown: () => boolean, limitMs = CHROME_LIMIT_MS): void {
  releaseChromeNow = holdUntil(chromeReady, listingShown, limitMs, afterShown)
}

// A key press does not wait: the shortcuts that focus the address bar or the search box need them there.
export function releaseChrome(): void {
  releaseChromeNow()
}

// Resolves once the tab strip and toolbar are in (at once when they are not held back).
export function chromeShown(): Promise<void> {
  if (chromeReady.value) return Promise.resolve()
  return new Promise((resolve) => {
    const stop = watch(chromeReady, (ready) => {
      if (!ready) return
      stop()
      resolve()
    })
  })
}

// The space kept for the tab strip and toolbar: the height they had at the last start in a window of the
// same width (the toolbar wraps in a narrow one), else that of a tab strip and a two-row toolbar.
export const CHROME_HEIGHT_KEY = 'qfd.explorerChromeHeight'
export const DEFAULT_CHROME_HEIGHT = 105

export function reservedChromeHeight(width: number): number {
  try {
    const saved = JSON.parse(localStorage.getItem(CHROME_HEIGHT_KEY) ?? 'null') as { width?: unknown; height?: unknown } | null
    if (saved && saved.width === width && typeof saved.height === 'number' && saved.height > 0) return saved.height
  } catch {
    // An unreadable record is replaced at the next start.
  }
  return DEFAULT_CHROME_HEIGHT
}

export function rememberChromeHeight(width: number, height: number): void {
  if (!(width > 0 && height > 0)) return
  try {
    localStorage.setItem(CHROME_HEIGHT_KEY, JSON.stringify({ width, height: Math.round(height) }))
  } catch {
    // Storage may be unavailable; the default height is used then.
  }
}
