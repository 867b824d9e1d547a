import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { focusOrigin, useMenuKeyboard } from './useMenuKeyboard'

const flush = async () => {
  await nextTick()
  await nextTick()
}

function key(name: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init })
  ;(document.activeElement ?? document.body).dispatchEvent(event)
  return event
}
const focused = () => (document.activeElement as HTMLElement | null)?.id ?? ''

// A trigger and a menu: "a", a disabled "b", "c", a plain button that is no item, and "more" with a
// submenu of "x" and "y" that opens when "more" gets the focus, as the page's menus do.
function host(options: { lateItems?: boolean } = {}) {
  const open = ref(false)
  const subOpen = ref(false)
  const showItems = ref(!options.lateItems)
  const chosen: string[] = []
  const close = vi.fn(() => (open.value = false))
  const Host = defineComponent({
    setup() {
      const menu = ref<HTMLElement | null>(null)
      const submenu = ref<HTMLElement | null>(null)
      useMenuKeyboard({ menu, submenu, close, openSubmenu: () => (subOpen.value = true), closeSubmenu: () => (subOpen.value = false) })
      const item = (id: string, extra: Record<string, unknown> = {}) =>
        h('button', { id, type: 'button', role: 'menuitem', onClick: () => chosen.push(id), ...extra }, id)
      return () =>
        h('div', [
          h('button', { id: 'trigger', type: 'button', onClick: () => (open.value = !open.value) }, 'menu'),
          h('button', { id: 'elsewhere', type: 'button' }, 'elsewhere'),
          open.value
            ? h(
                'div',
                { ref: menu, role: 'menu' },
                showItems.value
                  ? [
                      item('a'),
                      item('b', { disabled: true }),
                      item('c', { role: 'menuitemradio' }),
                      h('button', { id: 'plain', type: 'button' }, 'plain'),
                      item('more', { 'aria-haspopup': 'menu', onFocus: () => (subOpen.value = true) }),
                    ]
                  : [h('p', 'loading')],
              )
            : null,
          open.value && subOpen.value ? h('div', { ref: submenu, role: 'menu' }, [item('x'), item('y')]) : null,
        ])
    },
  })
  const wrapper = mount(Host, { attachTo: document.body })
  return { wrapper, open, subOpen, showItems, chosen, close }
}

// Opens the menu the way a user does: a key press on the focused trigger, or a pointer press on it.
async function openBy(how: 'keyboard' | 'pointer', h: ReturnType<typeof host>) {
  const trigger = document.getElementById('trigger')!
  trigger.focus()
  if (how === 'keyboard') key('Enter')
  else trigger.dispatchEvent(new Event('pointerdown', { bubbles: true }))
  trigger.click()
  await flush()
  return h
}

let mounted: VueWrapper | null = null
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
})

describe('useMenuKeyboard', () => {
  it.each([
    ['a', 'ArrowDown', 'c'],
    ['c', 'ArrowDown', 'more'],
    ['more', 'ArrowDown', 'a'],
    ['a', 'ArrowUp', 'more'],
    ['c', 'ArrowUp', 'a'],
    ['more', 'Home', 'a'],
    ['a', 'End', 'more'],
  ])('from %s, %s focuses %s, skipping the disabled item and what is no item', async (from, name, to) => {
    const h = await openBy('keyboard', host())
    mounted = h.wrapper
    document.getElementById(from)!.focus()
    const event = key(name)
    expect(focused()).toBe(to)
    expect(event.defaultPrevented).toBe(true)
  })

  it('puts the focus on the first enabled item when a key opened the menu, and leaves it on the trigger for the pointer', async () => {
    const byKey = await openBy('keyboard', host())
    expect(focused()).toBe('a')
    byKey.wrapper.unmount()
    const byPointer = await openBy('pointer', host())
    mounted = byPointer.wrapper
    expect(focused()).toBe('trigger')
    key('ArrowDown')
    expect(focused()).toBe('a')
    key('End')
    expect(focused()).toBe('more')
  })

  it('focuses the first item once it arrives in a menu that a key opened while it was loading', async () => {
    const h = await openBy('keyboard', host({ lateItems: true }))
    mounted = h.wrapper
    expect(focused()).toBe('trigger')
    h.showItems.value = true
    await flush()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(focused()).toBe('a')
  })

  it.each(['Enter', ' '])('chooses the focused item with %j', async (name) => {
    const h = await openBy('keyboard', host())
    mounted = h.wrapper
    document.getElementById('c')!.focus()
    expect(key(name).defaultPrevented).toBe(true)
    expect(h.chosen).toEqual(['c'])
  })

  it('closes on Escape and gives the focus back to the trigger', async () => {
    const h = await openBy('keyboard', host())
    mounted = h.wrapper
    key('ArrowDown')
    key('Escape')
    await flush()
    expect(h.close).toHaveBeenCalledTimes(1)
    expect(h.wrapper.find('[role="menu"]').exists()).toBe(false)
    expect(focused()).toBe('trigger')
  })

  it('leaves keys alone while the focus is elsewhere, and the focus where the user put it when the menu closes', async () => {
    const h = await openBy('pointer', host())
    mounted = h.wrapper
    document.getElementById('elsewhere')!.focus()
    expect(key('ArrowDown').defaultPrevented).toBe(false)
    expect(key('Escape').defaultPrevented).toBe(false)
    h.open.value = false
    await flush()
    expect(focused()).toBe('elsewhere')
  })

  it('opens the submenu with Right on its item, moves inside it, and closes it with Left or Escape back on the item', async () => {
    const h = await openBy('keyboard', host())
    mounted = h.wrapper
    key('Home')
    expect(key('ArrowRight').defaultPrevented).toBe(false)
    key('End')
    key('ArrowRight')
    await flush()
    expect(h.subOpen.value).toBe(true)
    expect(focused()).toBe('x')
    key('ArrowDown')
    expect(focused()).toBe('y')
    key('ArrowLeft')
    await flush()
    expect([h.subOpen.value, focused()]).toEqual([false, 'more'])
    key('ArrowRight')
    await flush()
    key('Escape')
    await flush()
    expect([h.subOpen.value, h.open.value, focused()]).toEqual([false, true, 'more'])
  })

  it('names the opener as the focus origin of an item while the menu is open', async () => {
    const h = await openBy('keyboard', host())
    mounted = h.wrapper
    expect(focusOrigin(document.getElementById('a'))?.id).toBe('trigger')
    expect(focusOrigin(document.getElementById('elsewhere'))?.id).toBe('elsewhere')
  })
})
