import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '../../i18n'
import { setTransportForTests, type IpcResult } from '../../ipc/client'
import type { DiscoveryStatus } from '../../ipc/discovery'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import DiscoveryView from './DiscoveryView.vue'

afterEach(() => setTransportForTests(null))

const status = (blacklist: string[]): DiscoveryStatus => ({
  everythingAvailable: false,
  fallbackEnabled: true,
  activeEngine: 'everything',
  degraded: false,
  detail: '',
  indexState: 'ready',
  estimatedItemCount: null,
  blacklist,
})

describe('DiscoveryView exclusions', () => {
  it.each([
    ['keeps lines typed while the save was out', '/srv/a\n/srv/b', '/srv/a\n/srv/b'],
    ['shows the saved list when nothing was typed since', null, '/srv/a'],
  ])('%s', async (_, typedMeanwhile, shown) => {
    const out: (() => void)[] = []
    const { transport } = fakeTransport({
      discovery_status: () => ok(status([])),
      discovery_estimate_count: () => ok(0),
      discovery_set_blacklist: (args) => new Promise<IpcResult<unknown>>((resolve) => out.push(() => resolve(ok(status((args as { paths: string[] }).paths))))),
    })
    setTransportForTests(transport)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: DiscoveryView }] })
    await router.push('/settings/discovery')
    const w = mount(DiscoveryView, { props: { mode: 'test' }, global: { plugins: [i18n, router] } })
    await flushPromises()
    const box = w.get('[data-testid="discovery-blacklist"]')
    await box.setValue(' /srv/a ')
    await w.get('[data-testid="discovery-blacklist-save"]').trigger('click')
    if (typedMeanwhile) await box.setValue(typedMeanwhile)
    out.shift()!()
    await flushPromises()
    expect((box.element as HTMLTextAreaElement).value).toBe(shown)
  })
})
