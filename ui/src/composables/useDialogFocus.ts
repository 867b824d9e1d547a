// The focus of a modal dialog: while it is open Tab and Shift+Tab go round its own controls (the newest
// of several open dialogs holds them), and when it closes with the focus lost, the element that had the
// focus before it opened gets it back.
import { onScopeDispose, watch, type Ref } from 'vue'
import { lastFocusedElement, trackInputModality } from './inputModality'
import { focusOrigin } from './useMenuKeyboard'

const openDialogs: HTMLElement[] = []

export function tabbables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>('a[href], button, input, select, textarea, [tabindex], [contenteditable="true"]')).filter(
    (el) =>
      el.tabIndex >= 0 &&
      !el.matches(':disabled, input[type="hidden"]') &&
      !el.closest('[hidden], [inert]') &&
      (typeof el.checkVisibility !== 'function' || el.checkVisibility()),
  )
}

const focusLost = () => !document.activeElement || document.activeElement === document.body

// Whether the dialog is the newest of the open ones: only that one answers the keyboard.
export const isTopDialog = (el: HTMLElement | null) => !!el && openDialogs[openDialogs.length - 1] === el

export function useDialogFocus(dialog: Ref<HTMLElement | null>): void {
  trackInputModality()
  let previous: HTMLElement | null = null
  let current: HTMLElement | null = null

  function onKeyDown(event: KeyboardEvent): void {
    if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey) return
    if (!current || openDialogs[openDialogs.length - 1] !== current) return
    const list = tabbables(current)
    const active = document.activeElement as HTMLElement | null
    const index = active ? list.indexOf(active) : -1
    const inside = !!active && current.contains(active)
    const follows = (el: HTMLElement) => !!(active!.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING)
    let target: HTMLElement | null = null
    if (!list.length) target = current
    else if (index < 0 && inside) target = event.shiftKey ? (list.filter((el) => !follows(el)).pop() ?? list[list.length - 1]) : (list.find(follows) ?? list[0])
    else if (index < 0) target = event.shiftKey ? list[list.length - 1] : list[0]
    else if (event.shiftKey && index === 0) target = list[list.length - 1]
    else if (!event.shiftKey && index === list.length - 1) target = list[0]
    if (!target) return
    event.preventDefault()
    target.focus()
  }

  function opened(el: HTMLElement): void {
    current = el
    previous = focusOrigin(focusLost() ? lastFocusedElement() : document.activeElement)
    if (previous && el.contains(previous)) previous = null
    openDialogs.push(el)
    window.addEventListener('keydown', onKeyDown, true)
  }

  // Also called when the dialog's own component goes, before its element leaves the page.
  function closed(): void {
    window.removeEventListener('keydown', onKeyDown, true)
    const el = current
    if (el) openDialogs.splice(openDialogs.indexOf(el), 1)
    current = null
    const back = previous
    previous = null
    if (back?.isConnected && (focusLost() || el?.contains(document.activeElement))) back.focus()
  }

  watch(
    dialog,
    (el, before) => {
      if (el && !before) opened(el)
      else if (!el && before) closed()
    },
    { flush: 'post', immediate: true },
  )
  onScopeDispose(() => {
    if (current) closed()
  })
}
