// The page's one action tip: the label of a control and the current chords of its action, shown on hover
// and on keyboard focus. Focus set by the page itself before the user has touched anything shows nothing.
import { reactive, type Directive } from 'vue'

export interface ActionTipValue {
  label: string
  actionId?: string
}

export interface ShownTip {
  label: string
  actionId: string
  left: number
  top: number
  below: boolean
  owner: HTMLElement
}

export const tipState = reactive<{ shown: ShownTip | null }>({ shown: null })

const values = new WeakMap<HTMLElement, ActionTipValue>()
const listeners = new WeakMap<HTMLElement, Record<string, EventListener>>()
let userActed = false

export function tipPosition(rect: Pick<DOMRect, 'left' | 'top' | 'width' | 'bottom'>, windowWidth: number) {
  const centre = rect.left + rect.width / 2
  const left = Math.min(Math.max(centre, 120), windowWidth - 120)
  const below = rect.top < 64
  return { left, top: below ? rect.bottom + 8 : rect.top - 8, below }
}

export function showTipFor(el: HTMLElement): void {
  const value = values.get(el)
  if (!value?.actionId) {
    if (tipState.shown?.owner === el) tipState.shown = null
    return
  }
  const rect = el.getBoundingClientRect()
  tipState.shown = { label: value.label, actionId: value.actionId, ...tipPosition(rect, window.innerWidth), owner: el }
}

export function hideTip(owner?: HTMLElement): void {
  if (!owner || tipState.shown?.owner === owner) tipState.shown = null
}

// Any press, wheel or scroll anywhere hides the tip; a press also lets focus show tips from then on.
function onPress() {
  userActed = true
  hideTip()
}
let globalListeners = 0
function addGlobal() {
  if (globalListeners++ > 0 || typeof window === 'undefined') return
  window.addEventListener('pointerdown', onPress, true)
  window.addEventListener('keydown', onPress, true)
  window.addEventListener('wheel', onPress as EventListener, { capture: true, passive: true })
  window.addEventListener('scroll', () => hideTip(), true)
}

export const vActionTip: Directive<HTMLElement, ActionTipValue> = {
  mounted(el, binding) {
    addGlobal()
    values.set(el, binding.value)
    const own: Record<string, EventListener> = {
      pointerenter: () => showTipFor(el),
      pointerleave: () => hideTip(el),
      focus: () => {
        if (userActed) showTipFor(el)
      },
      blur: () => hideTip(el),
    }
    for (const [name, fn] of Object.entries(own)) el.addEventListener(name, fn)
    listeners.set(el, own)
  },
  updated(el, binding) {
    values.set(el, binding.value)
    if (tipState.shown?.owner === el) showTipFor(el)
  },
  unmounted(el) {
    for (const [name, fn] of Object.entries(listeners.get(el) ?? {})) el.removeEventListener(name, fn)
    listeners.delete(el)
    values.delete(el)
    hideTip(el)
  },
}

export function resetActionTipForTests(): void {
  userActed = false
  tipState.shown = null
}

declare module 'vue' {
  interface GlobalDirectives {
    vActionTip: typeof vActionTip
  }
}
