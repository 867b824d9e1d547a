// Whether the user's latest input was a key (other than a bare modifier) or a pointer press. A menu that
// opens after a key moves the focus onto its first item; one opened by the pointer, or while only a
// modifier is held (the Alt guide opens the work-group menu), leaves the focus where it is. The element
// that last took the focus is kept too: a dialog opened by a menu item finds the focus already lost when
// it opens, the item gone with its menu.
type Modality = 'keyboard' | 'pointer' | 'none'

const MODIFIERS = new Set(['Alt', 'AltGraph', 'Control', 'Meta', 'Shift', 'OS'])
let modality: Modality = 'none'
let installed = false
let lastFocused: Element | null = null

export function trackInputModality(): void {
  if (installed || typeof window === 'undefined') return
  installed = true
  window.addEventListener('keydown', (event) => (modality = MODIFIERS.has(event.key) ? 'none' : 'keyboard'), true)
  window.addEventListener('pointerdown', () => (modality = 'pointer'), true)
  window.addEventListener('mousedown', () => (modality = 'pointer'), true)
  window.addEventListener('focusin', (event) => (lastFocused = event.target instanceof Element ? event.target : null), true)
}

export const lastInputWasKeyboard = () => modality === 'keyboard'

export const lastFocusedElement = () => lastFocused
