// The primary list's scroll position per tab: kept for the tab being left (once the list had been placed
// for it) and put back as soon as the returning tab's listing is shown; a tab seen for the first time
// starts at the top. Closed tabs are forgotten.
import { nextTick, watch } from 'vue'

export interface TabScrollSource {
  // The current tab's id, or null without tabs.
  currentTabId: () => string | null
  // Every tab id that still exists.
  tabIds: () => string[]
  // Whether the listing of the current tab's location is shown (not loading, rows in place).
  listingShown: () => boolean
  scroller: () => HTMLElement | null
}

export function useTabScrollMemory(source: TabScrollSource): () => void {
  const tops = new Map<string, number>()
  let placedFor: string | null = null
  let pending: string | null = source.currentTabId()

  function restore() {
    const id = pending
    const el = source.scroller()
    if (!id || !el || !source.listingShown()) return
    pending = null
    void nextTick(() =>
      requestAnimationFrame(() => {
        if (source.currentTabId() !== id) return
        el.scrollTop = tops.get(id) ?? 0
        placedFor = id
      }),
    )
  }

  const stopTab = watch(source.currentTabId, (id, before) => {
    const el = source.scroller()
    if (before && placedFor === before && el) tops.set(before, el.scrollTop)
    placedFor = null
    pending = id
    restore()
  })
  const stopListing = watch(source.listingShown, () => restore())
  const stopTabs = watch(
    () => source.tabIds().join('\n'),
    () => {
      const live = new Set(source.tabIds())
      for (const id of [...tops.keys()]) if (!live.has(id)) tops.delete(id)
    },
  )
  return () => {
    stopTab()
    stopListing()
    stopTabs()
  }
}
