// The one guided tour the page shows at a time, and the wait for a tour's first anchor after a
// navigation.
import { shallowRef } from 'vue'
import type { TourStep } from './registry'

export interface ActiveTour {
  id: string
  steps: TourStep[]
  recordProgress: boolean
  serial: number
}

export const activeTour = shallowRef<ActiveTour | null>(null)

let waitNumber = 0
let serial = 0
let waitTimer: ReturnType<typeof setTimeout> | null = null

export const WAIT_INTERVAL_MS = 60
export const WAIT_LIMIT_MS = 3000

export function startTour(id: string, steps: readonly TourStep[], recordProgress = true): void {
  if (!steps.length) return
  activeTour.value = { id, steps: [...steps], recordProgress, serial: ++serial }
}

function cancelWait(): void {
  waitNumber++
  if (waitTimer) clearTimeout(waitTimer)
  waitTimer = null
}

// The shown tour has finished: its slot empties, a pending wait for another tour stays.
export function clearFinishedTour(serialOfTour: number): void {
  if (activeTour.value?.serial === serialOfTour) activeTour.value = null
}

export function endTour(): void {
  cancelWait()
  activeTour.value = null
}

// The anchor whose press has just ended a tour on its last step (a step that asks for that press). The
// press still reaches the anchor; a help link pressed so opens its help without replaying the tour that the
// press has just finished. Forgotten with the click that follows the press.
let endedByPressOn: string | null = null
export function noteTourEndedByPress(anchor: string): void {
  endedByPressOn = anchor
  window.addEventListener('click', () => (endedByPressOn = null), { once: true })
}
export function tourEndedByPressOn(el: Element | null): boolean {
  const anchor = el?.closest('[data-tour-id]')?.getAttribute('data-tour-id')
  return !!anchor && anchor === endedByPressOn
}

export function findAnchor(anchor: string, root: ParentNode = document): HTMLElement | null {
  for (const el of Array.from(root.querySelectorAll<HTMLElement>('[data-tour-id]'))) {
    if (el.getAttribute('data-tour-id') === anchor) return el
  }
  return null
}

export function anchorBox(anchor: string): DOMRect | null {
  const el = findAnchor(anchor)
  if (!el) return null
  const box = el.getBoundingClientRect()
  return box.width > 0 && box.height > 0 ? box : null
}

// Checks right after the current event and then every 60 ms; gives up after 3 s, when a newer wait or
// endTour intervened, or when the window has left the given route. The caller navigates to the route after
// this call, so the route counts as left only once it has been reached.
export function startTourWhenReady(anchor: string, route: string | null, thenStart: () => void): void {
  cancelWait()
  const mine = waitNumber
  const began = Date.now()
  let reached = false
  const check = () => {
    waitTimer = null
    if (mine !== waitNumber) return
    if (Date.now() - began > WAIT_LIMIT_MS) return
    if (route) {
      const here = window.location.pathname === route
      if (reached && !here) return
      reached ||= here
    }
    if ((!route || reached) && anchorBox(anchor)) {
      thenStart()
      return
    }
    waitTimer = setTimeout(check, WAIT_INTERVAL_MS)
  }
  waitTimer = setTimeout(check, 0)
}
