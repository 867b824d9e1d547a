// The keyboard of a `role="menu"`: Up and Down (wrapping), Home and End over its enabled menu items,
// Enter and Space choose, Escape closes, Right and Left open and close a submenu where the menu has one.
// While the menu is open its keys are caught on the window before the page's own handlers; with the
// focus still on the opener, the arrows and Home/End move it into the menu. A menu opened by a key puts
// the focus on its first item, and when the menu closes with the focus lost, the opener gets it back.
import { nextTick, onScopeDispose, watch, type Ref } from 'vue'
import { lastInputWasKeyboard, trackInputModality } from './inputModality'

export interface MenuKeyboardOptions {
  // The menu element, present while the menu is open.
  menu: Ref<HTMLElement | null>
  close: () => void
  // Where the focus goes back to; by default whatever had it when the menu opened.
  opener?: () => HTMLElement | null | undefined
  // A submenu drawn beside the menu, and how to open it for one of the menu's items and close it.
  submenu?: Ref<HTMLElement | null>
  openSubmenu?: (item: HTMLElement) => void
  closeSubmenu?: () => void
  // Escape closes the menu wherever the focus is (else only from inside the menu or from its opener).
  escapeAnywhere?: boolean
}

// Each open menu (and submenu) and the element its focus goes back to, for dialogs opened from a menu item.
const openers = new WeakMap<Element, HTMLElement>()

// What should get the focus back later for an element that has it now: a menu item stands for its opener,
// since the menu will be gone by then.
export function focusOrigin(el: Element | null): HTMLElement | null {
  const menu = el?.closest('[role="menu"]')
  const opener = menu ? openers.get(menu) : undefined
  if (opener) return opener
  return el instanceof HTMLElement && el !== document.body ? el : null
}

export function menuItems(menu: HTMLElement): HTMLElement[] {
  return Array.from(menu.querySelectorAll<HTMLElement>('[role^="menuitem"]')).filter(
    (el) => el.closest('[role="menu"]') === menu && !el.matches(':disabled') && el.getAttribute('aria-disabled') !== 'true',
  )
}

const focusLost = () => !document.activeElement || document.activeElement === document.body
const isEditable = (el: Element | null) => !!el && (el.matches('input, textarea, select') || (el as HTMLElement).isContentEditable)
const hasPopup = (el: Element | null) => !!el && !!el.getAttribute('aria-haspopup') && el.getAttribute('aria-haspopup') !== 'false'

function focusAt(items: HTMLElement[], index: number): HTMLElement | null {
  if (!items.length) return null
  const item = items[(index + items.length) % items.length]
  item.focus()
  return item
}

export function useMenuKeyboard(options: MenuKeyboardOptions): void {
  trackInputModality()
  let opener: HTMLElement | null = null
  let parentItem: HTMLElement | null = null
  let pendingFirst: MutationObserver | null = null
  let pendingSubmenu = false

  const stop = (event: KeyboardEvent) => {
    event.preventDefault()
    event.stopPropagation()
  }

  // The item gets the focus before its submenu closes: menus whose items open their submenu on focus
  // would open it again otherwise.
  function closeSubmenu(focusParent: boolean): void {
    pendingSubmenu = false
    if (focusParent && parentItem?.isConnected) parentItem.focus()
    options.closeSubmenu?.()
  }

  function openSubmenu(item: HTMLElement): void {
    if (!options.openSubmenu || !options.submenu) return
    parentItem = item
    pendingSubmenu = true
    options.openSubmenu(item)
    void nextTick(focusSubmenu)
  }

  function focusSubmenu(): void {
    const sub = options.submenu?.value
    if (!pendingSubmenu || !sub) return
    if (focusAt(menuItems(sub), 0)) pendingSubmenu = false
  }

  // Moving within the main menu closes a submenu that belongs to another item.
  function moved(item: HTMLElement | null): void {
    if (item && options.submenu?.value && !hasPopup(item)) closeSubmenu(false)
  }

  function onKeyDown(event: KeyboardEvent): void {
    const menu = options.menu.value
    if (!menu || event.ctrlKey || event.altKey || event.metaKey) return
    const sub = options.submenu?.value ?? null
    const active = document.activeElement
    const inSub = !!sub && !!active && sub.contains(active)
    if (!inSub && !(active && menu.contains(active))) {
      if (event.key === 'Escape' && options.escapeAnywhere) {
        stop(event)
        options.close()
        return
      }
      const atOpener = focusLost() || (!!opener && active === opener)
      if (!atOpener || isEditable(active)) return
      if (event.key === 'ArrowDown' || event.key === 'Home' || event.key === 'ArrowUp' || event.key === 'End') {
        stop(event)
        const items = menuItems(menu)
        moved(focusAt(items, event.key === 'ArrowDown' || event.key === 'Home' ? 0 : -1))
      } else if (event.key === 'Escape' && focusLost()) {
        stop(event)
        options.close()
      }
      return
    }
    const items = menuItems(inSub ? sub! : menu)
    const index = items.indexOf(active as HTMLElement)
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp':
      case 'Home':
      case 'End': {
        stop(event)
        const next = event.key === 'Home' ? 0 : event.key === 'End' ? -1 : event.key === 'ArrowDown' ? index + 1 : index < 0 ? -1 : index - 1
        const item = focusAt(items, next)
        if (!inSub) moved(item)
        return
      }
      case 'Enter':
      case ' ': {
        if (index < 0) return
        stop(event)
        const item = items[index]
        item.click()
        if (!inSub && hasPopup(item) && item.isConnected && options.submenu) {
          parentItem = item
          pendingSubmenu = true
          void nextTick(focusSubmenu)
        }
        return
      }
      case 'ArrowRight':
        if (inSub || index < 0 || !hasPopup(items[index]) || !options.openSubmenu) return
        stop(event)
        openSubmenu(items[index])
        return
      case 'ArrowLeft':
        if (!inSub || !options.closeSubmenu) return
        stop(event)
        closeSubmenu(true)
        return
      case 'Escape':
        stop(event)
        if (inSub && options.closeSubmenu) closeSubmenu(true)
        else options.close()
        return
    }
  }

  // A menu opened by a key whose items arrive later (a listing still loading) focuses the first one then,
  // unless the focus has gone elsewhere meanwhile.
  function focusFirstWhenReady(menu: HTMLElement): void {
    if (focusAt(menuItems(menu), 0) || typeof MutationObserver === 'undefined') return
    pendingFirst = new MutationObserver(() => {
      if (!(focusLost() || document.activeElement === opener)) return stopPending()
      if (focusAt(menuItems(menu), 0)) stopPending()
    })
    pendingFirst.observe(menu, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] })
  }
  function stopPending(): void {
    pendingFirst?.disconnect()
    pendingFirst = null
  }

  function opened(menu: HTMLElement): void {
    const active = document.activeElement
    opener = options.opener?.() ?? (active instanceof HTMLElement && active !== document.body && !menu.contains(active) ? active : null)
    if (opener) openers.set(menu, opener)
    window.addEventListener('keydown', onKeyDown, true)
    if (lastInputWasKeyboard()) focusFirstWhenReady(menu)
  }

  // Also called when the menu's own component goes, before its element leaves the page.
  function closed(menu: HTMLElement | null): void {
    window.removeEventListener('keydown', onKeyDown, true)
    stopPending()
    pendingSubmenu = false
    parentItem = null
    const back = opener
    opener = null
    const inside = (el: HTMLElement | null | undefined) => !!el && el.contains(document.activeElement)
    if (back?.isConnected && (focusLost() || inside(menu) || inside(options.submenu?.value))) back.focus()
  }

  watch(
    options.menu,
    (menu, before) => {
      if (menu && !before) opened(menu)
      else if (!menu && before) closed(null)
    },
    { flush: 'post', immediate: true },
  )
  if (options.submenu) {
    watch(
      options.submenu,
      (sub, before) => {
        if (sub && opener) openers.set(sub, opener)
        if (sub) focusSubmenu()
        // A submenu that closes under the focus (the pointer left it) hands the focus to its item.
        else if (before && focusLost()) {
          if (parentItem?.isConnected) parentItem.focus()
          else if (options.menu.value) focusAt(menuItems(options.menu.value), 0)
        }
      },
      { flush: 'post' },
    )
  }
  onScopeDispose(() => {
    if (options.menu.value) closed(options.menu.value)
  })
}
