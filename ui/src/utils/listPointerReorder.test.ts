import { afterEach, describe, expect, it, vi } from 'vitest'
import { createListPointerReorder } from './listPointerReorder'

// Five rows of 20 px stacked from the top; jsdom has no layout, so each row reports its own box.
function rows() {
  document.body.innerHTML = ''
  for (let i = 0; i < 5; i++) {
    const row = document.createElement('div')
    row.setAttribute('data-list-item-id', `r${i}`)
    row.innerHTML = `<strong>Row ${i}</strong><button>menu</button>`
    row.getBoundingClientRect = () => ({ left: 0, right: 200, top: i * 20, bottom: i * 20 + 19, width: 200, height: 19.6, x: 0, y: i * 20, toJSON: () => ({}) })
    document.body.appendChild(row)
  }
}

const pointer = (type: string, x: number, y: number, target: EventTarget = document.body) => {
  const event = new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, cancelable: true }) as PointerEvent
  Object.defineProperty(event, 'pointerId', { value: 1 })
  Object.defineProperty(event, 'target', { value: target })
  return event
}

afterEach(() => vi.useRealTimers())

describe('pointer-drag reordering', () => {
  it('a short press is a click; a drag reorders, marks the landing and suppresses the click', async () => {
    vi.useFakeTimers()
    rows()
    const onReorder = vi.fn()
    const list = createListPointerReorder({ onReorder })
    list.onPointerDown(pointer('pointerdown', 10, 50), 'r2')
    window.dispatchEvent(pointer('pointermove', 10, 55))
    window.dispatchEvent(pointer('pointerup', 10, 55))
    expect(list.shouldSuppressActivate()).toBe(false)

    list.onPointerDown(pointer('pointerdown', 10, 50), 'r2')
    window.dispatchEvent(pointer('pointermove', 10, 10))
    expect(list.state).toMatchObject({ dragOverId: 'r0', dropEdge: 'before', dragMoved: true })
    expect(list.state.dragPreview).toMatchObject({ label: 'Row 2', width: 200, height: 20, offsetY: 10 })
    window.dispatchEvent(pointer('pointermove', 10, 90))
    expect(list.state).toMatchObject({ dragOverId: 'r4', dropEdge: 'after' })
    window.dispatchEvent(pointer('pointerup', 10, 90))
    await vi.advanceTimersByTimeAsync(0)
    expect(onReorder).toHaveBeenCalledWith('r2', 'r4')
    expect(list.state.landedId).toBe('r2')
    expect(list.shouldSuppressActivate()).toBe(true)
    await vi.advanceTimersByTimeAsync(280)
    expect(list.state.landedId).toBeNull()
    expect(list.shouldSuppressActivate()).toBe(false)
    list.dispose()
  })

  it('a drag back onto its own row or a press on a button moves nothing', async () => {
    rows()
    const onReorder = vi.fn()
    const list = createListPointerReorder({ onReorder })
    list.onPointerDown(pointer('pointerdown', 10, 50), 'r2')
    window.dispatchEvent(pointer('pointermove', 10, 58))
    window.dispatchEvent(pointer('pointerup', 10, 58))
    expect(list.shouldSuppressActivate()).toBe(true)
    const button = document.querySelector('[data-list-item-id="r1"] button')!
    list.onPointerDown(pointer('pointerdown', 10, 30, button), 'r1')
    expect(list.state.dragFromId).toBeNull()
    await Promise.resolve()
    expect(onReorder).not.toHaveBeenCalled()
    list.dispose()
  })
})
