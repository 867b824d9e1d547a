// Stored widths of the side panes (preview, details, properties). Each width lives in local storage as
// decimal text; the key is removed when the width equals the pane's default. Storage errors are ignored.
import { ref, type Ref } from 'vue'

export const PANE_MIN_WIDTH = 240
export const PANE_MAX_WIDTH = 560
export const PANE_KEEP_FOR_LIST = 280

export function clampPaneWidth(value: unknown, fallback: number, available?: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback
  let upper = PANE_MAX_WIDTH
  if (typeof available === 'number' && Number.isFinite(available) && available > 0)
    upper = Math.min(PANE_MAX_WIDTH, Math.max(PANE_MIN_WIDTH, available - PANE_KEEP_FOR_LIST))
  return Math.min(upper, Math.max(PANE_MIN_WIDTH, Math.floor(value + 0.5)))
}

export interface PaneWidthStore {
  key: string
  fallback: number
  width: Ref<number>
  load(): number
  save(value?: number): void
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

function createPaneWidthStore(key: string, fallback: number): PaneWidthStore {
  const width = ref(fallback)
  return {
    key,
    fallback,
    width,
    load() {
      let text: string | null = null
      try {
        text = storage()?.getItem(key) ?? null
      } catch {
        text = null
      }
      const parsed = text === null || text.trim() === '' ? NaN : Number(text)
      width.value = clampPaneWidth(parsed, fallback)
      return width.value
    },
    save(value = width.value) {
      const clamped = clampPaneWidth(value, fallback)
      width.value = clamped
      try {
        if (clamped === fallback) storage()?.removeItem(key)
        else storage()?.setItem(key, String(clamped))
      } catch {
        // a full or blocked storage keeps the width for this page only
      }
    },
  }
}

export const previewPaneWidth = createPaneWidthStore('qfd.previewPaneWidth', 352)
export const detailsPaneWidth = createPaneWidthStore('qfd.detailsPaneWidth', 320)
export const propertiesPaneWidth = createPaneWidthStore('qfd.propertiesPaneWidth', 384)

export const windowWidth = () => (typeof window === 'undefined' ? undefined : window.innerWidth)
