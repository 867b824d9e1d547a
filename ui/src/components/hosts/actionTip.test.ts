import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref, withDirectives } from 'vue'
import { i18n } from '../../i18n'
import { resetShortcutsForTests } from '../../shortcuts/registry'
import ActionTipHost from './ActionTipHost.vue'
import { resetActionTipForTests, tipPosition, tipState, vActionTip, type ActionTipValue } from './actionTip'

afterEach(() => {
  resetActionTipForTests()
  resetShortcutsForTests()
  document.body.innerHTML = ''
})

describe('action tips', () => {
  it.each([
    ['above a button in the middle', { left: 500, top: 300, width: 40, bottom: 330 }, { left: 520, top: 292, below: false }],
    ['below a button at the very top', { left: 500, top: 4, width: 40, bottom: 36 }, { left: 520, top: 44, below: true }],
    ['kept 120 px from the left edge', { left: 0, top: 300, width: 40, bottom: 330 }, { left: 120, top: 292, below: false }],
    ['kept 120 px from the right edge', { left: 990, top: 300, width: 40, bottom: 330 }, { left: 904, top: 292, below: false }],
  ])('places the tip %s', (_what, rect, expected) => {
    expect(tipPosition(rect, 1024)).toEqual(expected)
  })

  it('shows on hover and on focus after the user acted, with the action chords, and follows value changes', async () => {
    const value = ref<ActionTipValue>({ label: 'Search', actionId: 'commandPanel.toggle' })
    const Probe = defineComponent({
      setup: () => () => h('div', [withDirectives(h('button', { id: 'b' }, 'b'), [[vActionTip, value.value]]), h(ActionTipHost)]),
    })
    const w = mount(Probe, { global: { plugins: [i18n] }, attachTo: document.body })
    const button = w.find('#b').element as HTMLElement
    button.dispatchEvent(new Event('focus'))
    expect(tipState.shown).toBeNull()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab' }))
    button.dispatchEvent(new Event('focus'))
    await nextTick()
    expect(w.find('#qfd-action-tip').text()).toBe('SearchCtrl+Shift+P`')
    value.value = { label: 'Find', actionId: 'commandPanel.toggle' }
    await nextTick()
    await nextTick()
    expect(w.find('#qfd-action-tip').text()).toContain('Find')
    window.dispatchEvent(new Event('pointerdown'))
    await nextTick()
    expect(w.find('#qfd-action-tip').exists()).toBe(false)
    value.value = { label: 'Plain' }
    await nextTick()
    button.dispatchEvent(new Event('pointerenter'))
    expect(tipState.shown).toBeNull()
    w.unmount()
  })
})
