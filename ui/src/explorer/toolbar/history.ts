// Back and forward history of the window, shared by all tabs. Entries are location texts; two texts are
// one entry when their history keys match.
import { reactive } from 'vue'
import { canonicalProviderLocation, isProviderLocation, locationKey } from '../../platform/locationRules'

// Provider locations also ignore the order of their query parameters.
export const historyKey = (location: string) => (isProviderLocation(location) ? canonicalProviderLocation(location) : locationKey(location))

export const historyState = reactive({ back: [] as string[], forward: [] as string[], suppressed: false })

export function recordHistory(from: string, to: string): void {
  if (historyState.suppressed || !from.trim() || !to.trim()) return
  if (historyKey(from) === historyKey(to)) return
  historyState.back.push(from)
  historyState.forward.length = 0
}

export function popBack(current: string): string | null {
  const entry = historyState.back.pop()
  if (entry === undefined) return null
  if (current.trim()) historyState.forward.push(current)
  return entry
}

export function popForward(current: string): string | null {
  const entry = historyState.forward.pop()
  if (entry === undefined) return null
  if (current.trim()) historyState.back.push(current)
  return entry
}

export const canGoBack = () => historyState.back.length > 0
export const canGoForward = () => historyState.forward.length > 0

export interface HistoryNavigation {
  currentLocation(): string
  showExplorerRoute(): Promise<unknown>
  navigateTo(location: string): Promise<unknown>
}

async function go(entry: string | null, nav: HistoryNavigation): Promise<void> {
  if (entry === null) return
  await nav.showExplorerRoute()
  historyState.suppressed = true
  try {
    await nav.navigateTo(entry)
  } finally {
    historyState.suppressed = false
  }
}

export const navigateBackWith = (nav: HistoryNavigation) => go(popBack(nav.currentLocation()), nav)
export const navigateForwardWith = (nav: HistoryNavigation) => go(popForward(nav.currentLocation()), nav)

export function resetHistoryForTests(): void {
  historyState.back.length = 0
  historyState.forward.length = 0
  historyState.suppressed = false
}
