// What the list/detail pages (work groups, projects) share: their floating menus and the inline rename
// fields that keep the focus.
import { computed, nextTick, onBeforeUnmount, onMounted, ref, type Ref } from 'vue'
import { useMenuKeyboard } from '../composables/useMenuKeyboard'
import { menuBelowButton, type MenuPlacement } from '../utils/menuPlacement'

export interface PageMenu {
  kind: string
  key?: string
}

// One open menu at a time: below its "···" button, or at the pointer. Opening the open one again closes it.
// While the page is mounted a press anywhere goes to `pressed` and then to `outsidePress` (the page closes
// its rename fields there). Escape closes the menu, and its keyboard is the one every menu has.
export function usePageMenus<M extends PageMenu>(outsidePress: (target: Node | null) => void) {
  const menu = ref<M | null>(null) as Ref<M | null>
  const placement = ref<MenuPlacement | null>(null)
  const pointer = ref<{ x: number; y: number } | null>(null)
  const menuEl = ref<HTMLElement | null>(null)
  let trigger: HTMLElement | null = null

  function close(): void {
    menu.value = null
    placement.value = null
    pointer.value = null
    trigger = null
  }

  function toggleBelow(next: M, event: MouseEvent): void {
    const button = event.currentTarget as HTMLElement
    const open = menu.value
    const same = !!open && !pointer.value && open.kind === next.kind && open.key === next.key
    close()
    if (same) return
    menu.value = next
    trigger = button
    placement.value = menuBelowButton(button.getBoundingClientRect(), window.innerWidth)
  }

  function openAtPointer(next: M, event: MouseEvent): void {
    close()
    menu.value = next
    pointer.value = { x: event.clientX, y: event.clientY }
  }

  const style = computed(() => {
    if (pointer.value) return { left: `${pointer.value.x}px`, top: `${pointer.value.y}px`, minWidth: '160px' }
    const p = placement.value
    return p ? { left: `${p.left}px`, top: `${p.top}px`, width: `${p.width}px` } : {}
  })

  // A press outside the menu and its button closes it.
  function pressed(target: Node | null): void {
    if (menu.value && !contains(menuEl.value, target) && !contains(trigger, target)) close()
  }

  function onWindowPointerDown(event: PointerEvent): void {
    const target = event.target as Node | null
    pressed(target)
    outsidePress(target)
  }
  onMounted(() => window.addEventListener('pointerdown', onWindowPointerDown, true))
  onBeforeUnmount(() => window.removeEventListener('pointerdown', onWindowPointerDown, true))
  useMenuKeyboard({ menu: menuEl, close, opener: () => trigger, escapeAnywhere: true })

  return { menu, menuEl, style, close, toggleBelow, openAtPointer }
}

export const contains = (el: Element | null | undefined, target: Node | null) => !!el && !!target && el.contains(target)

export const listItemElement = (id: string) => document.querySelector(`[data-list-item-id="${CSS.escape(id)}"]`)

// While a rename is open its field keeps the focus.
export function keepFocus(event: FocusEvent, stillActive: () => boolean): void {
  const input = event.target as HTMLInputElement
  void nextTick(() => {
    if (stillActive() && document.activeElement !== input) input.focus()
  })
}

// Focuses and selects a rename field once it is drawn.
export async function focusAndSelect(field: () => HTMLInputElement | null | undefined): Promise<void> {
  await nextTick()
  const input = field()
  input?.focus()
  input?.select()
}
