import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref, type Ref } from 'vue'
import ModalFrame from './ModalFrame.vue'
import { useDialogFocus } from '../../composables/useDialogFocus'
import { useMenuKeyboard } from '../../composables/useMenuKeyboard'

const flush = async () => {
  await nextTick()
  await nextTick()
}
function tab(shiftKey = false): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true })
  ;(document.activeElement ?? document.body).dispatchEvent(event)
  return event
}
const focused = () => (document.activeElement as HTMLElement | null)?.id ?? ''

// Two dialogs of three controls each (and one disabled), shown while their flags are true, between two
// buttons; a menu whose item opens the first dialog; the page's modal frame with two buttons.
function host(first: Ref<boolean>, second: Ref<boolean>, menuOpen = ref(false), frame = ref(false)) {
  const Host = defineComponent({
    setup() {
      const one = ref<HTMLElement | null>(null)
      const two = ref<HTMLElement | null>(null)
      const menu = ref<HTMLElement | null>(null)
      useDialogFocus(one)
      useDialogFocus(two)
      useMenuKeyboard({ menu, close: () => (menuOpen.value = false) })
      const dialog = (name: string, box: Ref<HTMLElement | null>) =>
        h('div', { key: name, ref: box, role: 'dialog', 'aria-modal': 'true', id: name }, [
          h('input', { id: `${name}-field` }),
          h('button', { id: `${name}-off`, disabled: true }, 'off'),
          h('button', { id: `${name}-cancel` }, 'cancel'),
          h('button', { id: `${name}-ok` }, 'ok'),
        ])
      const choose = () => {
        menuOpen.value = false
        first.value = true
      }
      return () => [
        h('button', { id: 'before' }, 'before'),
        menuOpen.value ? h('div', { key: 'menu', ref: menu, role: 'menu' }, [h('button', { id: 'item', role: 'menuitem', onClick: choose }, 'item')]) : null,
        first.value ? dialog('one', one) : null,
        second.value ? dialog('two', two) : null,
        frame.value ? h(ModalFrame, { title: 'Question' }, { buttons: () => [h('button', { id: 'no' }, 'no'), h('button', { id: 'yes' }, 'yes')] }) : null,
        h('button', { id: 'after' }, 'after'),
      ]
    },
  })
  return mount(Host, { attachTo: document.body })
}

let mounted: VueWrapper | null = null
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
})

describe('useDialogFocus', () => {
  it.each([
    ['the last control', 'one-ok', false, 'one-field'],
    ['the first control', 'one-field', true, 'one-ok'],
    ['outside the dialog', 'after', false, 'one-field'],
    ['outside the dialog', 'before', true, 'one-ok'],
  ])('keeps Tab inside from %s (%s, shift %s)', async (_where, from, shift, to) => {
    const open = ref(false)
    mounted = host(open, ref(false))
    open.value = true
    await flush()
    document.getElementById(from)!.focus()
    expect(tab(shift).defaultPrevented).toBe(true)
    expect(focused()).toBe(to)
  })

  it('lets Tab move between the inner controls on its own', async () => {
    const open = ref(false)
    mounted = host(open, ref(false))
    open.value = true
    await flush()
    document.getElementById('one-field')!.focus()
    expect(tab().defaultPrevented).toBe(false)
    document.getElementById('one-ok')!.focus()
    expect(tab(true).defaultPrevented).toBe(false)
  })

  it('gives the focus back to what had it when the dialog closes, and the newest of two dialogs holds Tab', async () => {
    const first = ref(false)
    const second = ref(false)
    mounted = host(first, second)
    document.getElementById('before')!.focus()
    first.value = true
    await flush()
    document.getElementById('one-cancel')!.focus()
    second.value = true
    await flush()
    document.getElementById('two-ok')!.focus()
    tab()
    expect(focused()).toBe('two-field')
    second.value = false
    await flush()
    expect(focused()).toBe('one-cancel')
    document.getElementById('one-ok')!.focus()
    tab()
    expect(focused()).toBe('one-field')
    first.value = false
    await flush()
    expect(focused()).toBe('before')
  })

  it('gives the focus back when the component that shows the dialog goes with it', async () => {
    const frame = ref(false)
    mounted = host(ref(false), ref(false), ref(false), frame)
    document.getElementById('before')!.focus()
    frame.value = true
    await flush()
    document.getElementById('yes')!.focus()
    tab()
    expect(focused()).toBe('no')
    frame.value = false
    await flush()
    expect(focused()).toBe('before')
  })

  it('leaves the focus alone when it went elsewhere before the dialog closed', async () => {
    const open = ref(false)
    mounted = host(open, ref(false))
    document.getElementById('before')!.focus()
    open.value = true
    await flush()
    document.getElementById('after')!.focus()
    open.value = false
    await flush()
    expect(focused()).toBe('after')
  })

  it('gives the focus to the opener of the menu whose item opened the dialog', async () => {
    const menuOpen = ref(false)
    const open = ref(false)
    mounted = host(open, ref(false), menuOpen)
    document.getElementById('before')!.focus()
    menuOpen.value = true
    await flush()
    document.getElementById('item')!.focus()
    document.getElementById('item')!.click()
    await flush()
    document.getElementById('one-ok')!.focus()
    open.value = false
    await flush()
    expect(focused()).toBe('before')
  })
})
