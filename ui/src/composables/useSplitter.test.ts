import { mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { useSplitter, type SplitterOptions } from './useSplitter'

// A splitter on a host element whose width runs from 100 to 400, starting at 200.
function host(edge: SplitterOptions['edge']) {
  const width = ref(200)
  const save = vi.fn()
  const wrapper = mount(
    defineComponent({
      setup() {
        const s = useSplitter({ width, edge, clamp: (w) => Math.min(400, Math.max(100, Math.round(w))), min: 100, max: 400, save })
        return () =>
          h('div', {
            class: { dragging: s.dragging.value },
            onPointerdown: s.onPointerDown,
            onPointermove: s.onPointerMove,
            onPointerup: s.onPointerUp,
            onKeydown: s.onKeyDown,
          })
      },
    }),
  )
  return { width, save, el: wrapper.find('div') }
}

describe('useSplitter', () => {
  it.each([
    ['left', -90, 290],
    ['left', 90, 110],
    ['right', 90, 290],
    ['right', 500, 400],
  ] as const)('on the %s edge a drag by %s px gives %s and saves once at its end', async (edge, dx, expected) => {
    const { width, save, el } = host(edge)
    await el.trigger('pointerdown', { button: 0, pointerId: 1, clientX: 500 })
    expect(el.classes()).toContain('dragging')
    await el.trigger('pointermove', { pointerId: 2, clientX: 0 })
    expect(width.value).toBe(200)
    await el.trigger('pointermove', { pointerId: 1, clientX: 500 + dx })
    expect(width.value).toBe(expected)
    expect(save).not.toHaveBeenCalled()
    await el.trigger('pointerup', { pointerId: 1, clientX: 500 + dx })
    expect(save).toHaveBeenCalledTimes(1)
    expect(el.classes()).not.toContain('dragging')
  })

  it('ignores buttons other than the main one', async () => {
    const { width, save, el } = host('right')
    await el.trigger('pointerdown', { button: 2, pointerId: 1, clientX: 500 })
    await el.trigger('pointermove', { pointerId: 1, clientX: 600 })
    await el.trigger('pointerup', { pointerId: 1, clientX: 600 })
    expect(width.value).toBe(200)
    expect(save).not.toHaveBeenCalled()
  })

  it.each([
    ['left', 'ArrowLeft', false, 208],
    ['left', 'ArrowRight', true, 168],
    ['right', 'ArrowRight', true, 232],
    ['right', 'ArrowLeft', false, 192],
    ['right', 'Home', false, 100],
    ['left', 'End', false, 400],
  ] as const)('on the %s edge %s (shift %s) gives %s and saves', async (edge, key, shiftKey, expected) => {
    const { width, save, el } = host(edge)
    await el.trigger('keydown', { key, shiftKey })
    expect(width.value).toBe(expected)
    expect(save).toHaveBeenCalledTimes(1)
  })

  it('leaves other keys alone', async () => {
    const { width, save, el } = host('left')
    await el.trigger('keydown', { key: 'ArrowUp' })
    expect(width.value).toBe(200)
    expect(save).not.toHaveBeenCalled()
  })
})
