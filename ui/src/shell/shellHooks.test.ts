import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { setTransportForTests } from '../ipc/client'
import { resetSettingsCacheForTests } from '../stores/settingsCache'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { createMouseNavigation } from './mouseNav'
import { registerReloadHook, reloadWindow, viewGeneration } from './reload'

afterEach(() => {
  setTransportForTests(null)
  resetSettingsCacheForTests()
})

describe('mouse back and forward', () => {
  it('navigates once per press, ignores a repeat within 80 ms and keeps the page from seeing it', () => {
    let clock = 0
    const went: string[] = []
    const nav = createMouseNavigation(
      (d) => went.push(d),
      () => clock,
    )
    const stop = nav.install(window)
    const press = (button: number) => {
      const event = new MouseEvent('mousedown', { button, cancelable: true, bubbles: true })
      document.body.dispatchEvent(event)
      return event.defaultPrevented
    }
    expect(press(4)).toBe(true)
    clock = 50
    press(4)
    clock = 60
    press(3)
    clock = 200
    press(4)
    expect(press(0)).toBe(false)
    expect(went).toEqual(['forward', 'back', 'forward'])
    stop()
  })
})

describe('soft reload', () => {
  it('re-reads settings and contributions, re-creates the views and leaves a route that is gone', async () => {
    const { transport, calls } = fakeTransport({
      settings_get: () => ok({ version: 21, values: { 'core.language': 'de' } }),
      extension_host_list_contributions: () => ok({}),
    })
    setTransportForTests(transport)
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/navigator', component: { template: '<div />' } },
        { path: '/extensions', component: { template: '<div />' } },
        { path: '/:unknown(.*)*', name: 'unknown', component: { template: '<div />' } },
      ],
    })
    await router.push('/pack/page')
    const order: string[] = []
    const stopBefore = registerReloadHook('before', 'palette', () => void order.push('before'))
    const stopAfter = registerReloadHook('after', 'list', () => void order.push(`after ${viewGeneration.value}`))
    const generation = viewGeneration.value
    await reloadWindow(router)
    expect(viewGeneration.value).toBe(generation + 1)
    expect(order).toEqual(['before', `after ${generation + 1}`])
    expect(router.currentRoute.value.path).toBe('/extensions')
    expect(calls).toEqual(expect.arrayContaining(['settings_get', 'extension_host_list_contributions']))
    expect(document.documentElement.lang).toBe('de')
    stopBefore()
    stopAfter()
    vi.restoreAllMocks()
  })
})
