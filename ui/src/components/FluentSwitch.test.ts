import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineComponent, ref } from 'vue'
import FluentSwitch from './FluentSwitch.vue'

const track = (w: ReturnType<typeof mount>) => w.find('.fluent-switch').classes().includes('fluent-switch--on')

describe('FluentSwitch', () => {
  it('turns on and off with its owner, and gives its attributes to the switch box', async () => {
    const Owner = defineComponent({
      components: { FluentSwitch },
      setup: () => ({ on: ref(false) }),
      template: '<FluentSwitch v-model="on" data-testid="s" aria-label="Enable" :disabled="false">Enable</FluentSwitch>',
    })
    const w = mount(Owner)
    const box = w.find('input[data-testid="s"]')
    expect(box.attributes()).toMatchObject({ role: 'switch', 'aria-label': 'Enable', type: 'checkbox' })
    expect(track(w)).toBe(false)
    await box.setValue(true)
    expect((box.element as HTMLInputElement).checked).toBe(true)
    expect(track(w)).toBe(true)
    await box.setValue(false)
    expect(track(w)).toBe(false)
    expect(w.text()).toBe('Enable')
  })

  it('stays off when its owner refuses the change', async () => {
    const w = mount(FluentSwitch, { props: { modelValue: false } })
    const box = w.find('input')
    await box.setValue(true)
    expect(w.emitted('update:modelValue')).toEqual([[true]])
    expect((box.element as HTMLInputElement).checked).toBe(false)
    expect(track(w)).toBe(false)
  })
})
