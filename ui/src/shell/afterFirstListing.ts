// What the window shows besides the explorer's list (the folder tree, the dialog and overlay hosts) may
// wait until the first listing is on screen: until then the page's main thread belongs to the listing, and
// every command's answer waits for that thread. The start-up holds it back; a page whose start shows no
// listing gets it at the latest after the limit.
import { ref, watch } from 'vue'
import { afterNextPaint } from '../boot/scheduling'

export const SECONDARY_CHROME_LIMIT_MS = 1500

export const secondaryChromeReady = ref(true)

// `listingShown` reads reactive state; the chrome follows one painted frame after it first holds.
export function holdSecondaryChromeUntil(listingShown: () => boolean, limitMs = SECONDARY_CHROME_LIMIT_MS): void {
  if (!secondaryChromeReady.value) return
  secondaryChromeReady.value = false
  let released = false
  const timer = setTimeout(() => release(), limitMs)
  const stop = watch(listingShown, (shown) => shown && afterNextPaint(release), { flush: 'post' })
  function release() {
    if (released) return
    released = true
    stop()
    clearTimeout(timer)
    secondaryChromeReady.value = true
  }
  if (listingShown()) afterNextPaint(release)
}
