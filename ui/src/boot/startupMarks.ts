// Start-up timing marks: one page-wide list, milliseconds since the entry module was evaluated.

export interface StartupMark {
  label: string
  ms: number
}

const marks: StartupMark[] = []
let origin = typeof performance !== 'undefined' ? performance.now() : Date.now()

export function startStartupClock(): void {
  origin = performance.now()
}

function storageFlag(key: string): boolean {
  try {
    return globalThis.localStorage?.getItem(key) === '1'
  } catch {
    return false
  }
}

// The moment the clock was started, in ms from the page's origin (performance.now()'s zero).
export function startupClockOrigin(): number {
  return origin
}

export function markStartup(label: string): void {
  const ms = performance.now() - origin
  marks.push({ label, ms })
  // Also a user-timing mark, so the step shows in a browser trace of the start-up.
  performance.mark?.(label)
  if (storageFlag('qfd.startupTiming')) console.info(`[QFD_startup] +${ms.toFixed(1)}ms ${label}`)
}

// Marks a step that later runs repeat (a navigation, say) at its first run only.
export function markStartupOnce(label: string): void {
  if (!marks.some((m) => m.label === label)) markStartup(label)
}

export function startupMarks(): readonly StartupMark[] {
  return marks
}

// A later mark of the same label wins; times to the nearest 0.1 ms.
export function startupMarksObject(): Record<string, number> {
  const out: Record<string, number> = {}
  for (const m of marks) out[m.label] = Math.round(m.ms * 10) / 10
  return out
}

export function readStorageFlag(key: string): boolean {
  return storageFlag(key)
}

// The browser's own context menu is kept only where text is edited.
export function installContextMenuGuard(doc: Document): void {
  doc.addEventListener(
    'contextmenu',
    (event) => {
      const target = event.target as HTMLElement | null
      if (!target) return event.preventDefault()
      const tag = target.tagName
      if (tag === 'INPUT' || tag === 'TEXTAREA' || target.isContentEditable) return
      event.preventDefault()
    },
    true,
  )
}
