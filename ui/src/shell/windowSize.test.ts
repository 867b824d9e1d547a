import { afterEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../ipc/client'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { nextTick } from 'vue'
import { setDualPane } from '../explorer/locations/navigation'
import { applyPaneWindowSize, followPaneCount } from './windowSize'

afterEach(() => setTransportForTests(null))

function windowWith(maximized: boolean, inner: { width: number; height: number }, scale: number) {
  const sizes: unknown[] = []
  const { transport } = fakeTransport(
    {},
    {
      'window.isMaximized': () => ok(maximized),
      'window.innerSize': () => ok(inner),
      'window.scaleFactor': () => ok(scale),
      'window.setMinSize': (a) => (sizes.push(['min', a]), ok(null)),
      'window.setSize': (a) => (sizes.push(['size', a]), ok(null)),
    },
  )
  setTransportForTests(transport)
  return sizes
}

describe('window size for the pane count', () => {
  it.each([
    [
      'two panes in a 700 px window grow it to 720',
      true,
      false,
      { width: 1400, height: 1000 },
      2,
      [
        ['min', { width: 720, height: 400 }],
        ['size', { width: 720, height: 500 }],
      ],
    ],
    ['two panes in a wide window only raise the minimum', true, false, { width: 900, height: 300 }, 1, [['min', { width: 720, height: 400 }]]],
    ['one pane needs 330', false, false, { width: 400, height: 300 }, 1, [['min', { width: 330, height: 400 }]]],
    ['a maximised window is left alone', true, true, { width: 500, height: 300 }, 1, []],
  ])('%s', async (_what, dual, maximized, inner, scale, expected) => {
    const sizes = windowWith(maximized, inner, scale)
    await applyPaneWindowSize(dual)
    expect(sizes).toEqual(expected)
  })
})

it('switching dual pane in the explorer sets the minimum size again', async () => {
  const sizes = windowWith(false, { width: 1000, height: 600 }, 1)
  const stop = followPaneCount()
  try {
    setDualPane(true)
    await nextTick()
    await new Promise((r) => setTimeout(r, 0))
    setDualPane(false)
    await nextTick()
    await new Promise((r) => setTimeout(r, 0))
    expect(sizes).toEqual([
      ['min', { width: 720, height: 400 }],
      ['min', { width: 330, height: 400 }],
    ])
  } finally {
    stop()
  }
})
