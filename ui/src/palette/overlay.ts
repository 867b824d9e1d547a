// The palette's overlay of all file results: pages of OVERLAY_PAGE rows from the source that can list them
// all, for the query and matching of the palette's state. Answers of an overlay that has since been
// closed or opened again are dropped.
import type { PaletteItem, PaletteSource } from './types'

export const OVERLAY_PAGE = 50

export interface OverlayHost {
  state: {
    query: string
    fuzzy: boolean
    overlay: { open: boolean; items: PaletteItem[]; total: number; hasMore: boolean; loading: boolean; failed: boolean }
  }
  // The source that has a "view all" row and can list every result.
  filesSource: () => PaletteSource | undefined
}

export function createPaletteOverlay({ state, filesSource }: OverlayHost) {
  let overlayGeneration = 0

  async function loadOverlayPage(offset: number, generation: number): Promise<void> {
    const source = filesSource()
    if (!source?.searchAll) return
    const o = state.overlay
    o.loading = true
    try {
      const page = await source.searchAll(state.query, { fuzzy: state.fuzzy }, offset, OVERLAY_PAGE)
      if (generation !== overlayGeneration) return
      // The search skips excluded folders after paging, so a later page may begin with rows already
      // shown: they are dropped, and a page that adds nothing ends the paging.
      const shown = new Set(offset === 0 ? [] : o.items.map((i) => i.key))
      const fresh = page.items.filter((i) => !shown.has(i.key) && (shown.add(i.key), true))
      o.items = offset === 0 ? fresh : [...o.items, ...fresh]
      o.total = page.totalCount
      o.hasMore = page.hasMore && (offset === 0 || fresh.length > 0)
    } catch {
      if (generation !== overlayGeneration) return
      o.failed = true
    } finally {
      if (generation === overlayGeneration) o.loading = false
    }
  }

  function openOverlay(): Promise<void> {
    if (!state.query.trim()) return Promise.resolve()
    const generation = ++overlayGeneration
    Object.assign(state.overlay, { open: true, items: [], total: 0, hasMore: false, loading: false, failed: false })
    return loadOverlayPage(0, generation)
  }

  function loadMore(): Promise<void> {
    const o = state.overlay
    if (!o.open || o.loading || !o.hasMore) return Promise.resolve()
    return loadOverlayPage(o.items.length, overlayGeneration)
  }

  function closeOverlay(): void {
    overlayGeneration++
    Object.assign(state.overlay, { open: false, items: [], total: 0, hasMore: false, loading: false, failed: false })
  }

  return { openOverlay, loadMore, closeOverlay }
}
