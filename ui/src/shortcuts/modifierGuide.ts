// The modifier guide: holding Ctrl or Alt alone for 200 ms on the explorer reveals which keys do what
// while it is held (tab numbers for Ctrl, work-group numbers for Alt, and the chords of guided controls).
import { reactive } from 'vue'
import { actionChords, chordDisplayLabel, effectiveBindings, inEditable, shortcutOverrides, type Chord } from './registry'

export type GuideModifier = 'ctrl' | 'alt'
export const GUIDE_DELAY_MS = 200

export const guideState = reactive<{ pending: GuideModifier | null; revealed: GuideModifier | null }>({ pending: null, revealed: null })

// The tab strip and the work-group menu hook in: Alt opens the work-group menu while the guide shows.
interface GuideHooks {
  reveal?: (modifier: GuideModifier) => void
  hide?: (modifier: GuideModifier) => void
}
const hooks = new Map<string, GuideHooks>()
export function registerGuideHooks(name: string, h: GuideHooks): () => void {
  hooks.set(name, h)
  return () => {
    if (hooks.get(name) === h) hooks.delete(name)
  }
}

let timer: ReturnType<typeof setTimeout> | null = null

export function hideGuide(): void {
  if (timer) clearTimeout(timer)
  timer = null
  const shown = guideState.revealed
  guideState.pending = null
  guideState.revealed = null
  if (shown) for (const h of [...hooks.values()]) h.hide?.(shown)
}

function begin(modifier: GuideModifier) {
  hideGuide()
  guideState.pending = modifier
  timer = setTimeout(() => {
    timer = null
    guideState.pending = null
    guideState.revealed = modifier
    for (const h of [...hooks.values()]) h.reveal?.(modifier)
  }, GUIDE_DELAY_MS)
}

const active = () => guideState.pending ?? guideState.revealed
const isDigitOrBacktick = (key: string) => /^[0-9`]$/.test(key)

// Capturing key handlers of the shell; `enabled` says whether the guide applies now (setting and route).
export function guideKeyDown(event: KeyboardEvent, enabled: boolean): void {
  if (!enabled) {
    if (active()) hideGuide()
    return
  }
  if (inEditable(event.target)) {
    if (active()) hideGuide()
    return
  }
  if (event.key === 'Control' && !event.altKey && !event.metaKey) {
    if (active() !== 'ctrl') begin('ctrl')
    return
  }
  if (event.key === 'Alt' && !event.ctrlKey && !event.metaKey) {
    if (active() !== 'alt') begin('alt')
    return
  }
  if (active() && !isDigitOrBacktick(event.key)) hideGuide()
}

export function guideKeyUp(event: KeyboardEvent): void {
  const held = active()
  if ((held === 'ctrl' && event.key === 'Control') || (held === 'alt' && event.key === 'Alt')) hideGuide()
}

// The chord an id names among the effective bindings: an action's first chord, or an alias's own.
function firstChord(id: string): Chord | undefined {
  return effectiveBindings(shortcutOverrides()).find((e) => e.id === id)?.chord ?? actionChords(id)?.[0]
}

const hasModifier = (chord: Chord, modifier: GuideModifier) => (modifier === 'ctrl' ? chord.ctrl === true : chord.alt === true)

// A guided control's badge: the chord of the first named action whose first chord uses the held modifier.
export function guideBadgeLabel(actionIds: readonly string[], modifier: GuideModifier | null): string | null {
  if (!modifier) return null
  for (const id of actionIds) {
    const first = firstChord(id)
    if (first && hasModifier(first, modifier)) return chordDisplayLabel(first)
  }
  return null
}

// Tab and work-group badges show only the key, and only a digit 1 … 9 or "`".
export function guideDigitBadge(actionId: string, modifier: GuideModifier | null): string | null {
  if (!modifier) return null
  const first = firstChord(actionId)
  if (!first || !hasModifier(first, modifier)) return null
  return /^[1-9`]$/.test(first.key) ? first.key : null
}
