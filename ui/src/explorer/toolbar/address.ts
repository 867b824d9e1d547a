// The address bar: edit mode, its text, and how a typed location is read before the explorer goes there.
import { reactive } from 'vue'
import { navigatorExpandPath } from '../../ipc/navigator'
import { isRelativePathText, isSlashPath } from '../../platform/locationRules'
import { stripQuotePairs } from './breadcrumbs'

export const addressState = reactive({ editing: false, text: '' })

let currentLocation: () => string = () => ''
export function bindAddressLocation(read: () => string): void {
  currentLocation = read
}

// Edit mode with the current location as text, selected on the next animation frame.
export function focusAddress(): void {
  addressState.text = currentLocation()
  addressState.editing = true
  requestAnimationFrame(() => {
    const input = document.getElementById('address-input') as HTMLInputElement | null
    input?.focus()
    input?.select()
  })
}

export function leaveAddressEdit(): void {
  addressState.editing = false
  addressState.text = currentLocation()
}

// Typed text: trimmed and its quotes stripped, then "%NAME%", "$NAME" and "${NAME}" references expanded by
// the back end (a failure keeps the text). A relative path ("Work", "./a", "../b") leads from the folder
// shown, so the pane, the crumbs, the tab and the visits all name the absolute folder; where no folder is
// shown it stays relative, and the explorer then says that the path does not exist.
export async function resolveTypedLocation(typed: string): Promise<string> {
  let text = stripQuotePairs(typed)
  // "~" and "~/…" stand for the home folder.
  if (text === '~' || text.startsWith('~/')) text = `%HOME%${text.slice(1)}`
  if (/[%$]/.test(text)) {
    const r = await navigatorExpandPath(text)
    if (r.ok && typeof r.value === 'string') text = r.value
  }
  const here = currentLocation()
  if (isSlashPath(here) && isRelativePathText(text)) text = `${here.replace(/\/+$/, '')}/${text}`
  return text
}

// Inserts pasted text without its surrounding quotes; answers the new text and caret position.
export function pasteInto(value: string, start: number, end: number, pasted: string): { text: string; caret: number } {
  const inserted = stripQuotePairs(pasted)
  return { text: value.slice(0, start) + inserted + value.slice(end), caret: start + inserted.length }
}
