// Whether the user's latest input was a key (other than a bare modifier) or a pointer press. A menu that
// opens after a key moves the focus onto its first item; one opened by the pointer, or while only a
// modifier is held (the Alt guide opens the work-group menu), leaves the focus where it is.
type Modality = 'keyboard' | 'pointer' | 'none'

const MODIFIERS = new Set(['Alt', 'AltGraph', 'Control', 'Meta', 'Shift', 'OS'])
let modality: Modality = 'none'
let installed = false

export function trackInputModality(): void {
  if (installed || typeof window === 'undefined') return
  installed = true
  window.addEventListener('keydown', (event) => (modality = MODIFIERS.has(event.key) ? 'none' : 'keyboard'), true)
  window.addEventListener('pointerdown', () => (modality = 'pointer'), true)
  window.addEventListener('mousedown', () => (modality = 'pointer'), true)
}

export const lastInputWasKeyboard = () => modality === 'keyboard'
