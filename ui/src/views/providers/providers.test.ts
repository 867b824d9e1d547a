import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '../../i18n'
import { setTransportForTests, type IpcResult } from '../../ipc/client'
import type { BackendInfo, ProviderListing } from '../../ipc/providers'
import { loadProviders, providerClient, refreshProviders, resetProviderClientForTests } from '../../stores/providerClient'
import { resetSettingsCacheForTests } from '../../stores/settingsCache'
import { fakeTransport, ok, type Handler } from '../../testing/fakeTransport'
import { classifyProviderError } from '../../ipc/backendText'
import ProviderErrorBanner from '../navigator/ProviderErrorBanner.vue'
import ProvidersView from './ProvidersView.vue'
import { gatewayAddressOfSetting, popoverBelowCard, popoverTopAfterDraw, rowPath } from './providersModel'

afterEach(() => {
  setTransportForTests(null)
  resetProviderClientForTests()
  resetSettingsCacheForTests()
  document.body.innerHTML = ''
})

const backend = (over: Partial<BackendInfo>): BackendInfo => ({
  id: 'webdav',
  name: 'WebDAV',
  description: 'files',
  healthy: true,
  capabilities: ['list'],
  detail: null,
  interfaceOnly: false,
  source: 'gateway',
  ...over,
})
const listingOf = (uri: string, names: string[]): ProviderListing => ({
  uri,
  backend: 'x',
  entries: names.map((n) => ({ name: n, uri: `${uri}/${n}`, isDir: true, isFile: false })),
  error: null,
  requiredQuery: null,
})

function gateway(over: Record<string, Handler> = {}, gatewayUrl: unknown = '') {
  return fakeTransport({
    settings_get: () => ok({ version: 21, values: { 'power.zoltGatewayUrl': gatewayUrl } }),
    provider_gateway_status: () => ok({ online: true, baseUrl: 'http://127.0.0.1:9', detail: null, backendCount: 2 }),
    provider_backends: () => ok([backend({}), backend({ id: 'prowlarr', name: 'Prowlarr', healthy: false, detail: 'no key' })]),
    provider_list: (a) => ok(listingOf((a as { uri: string }).uri, ['one'])),
    provider_preload: () => ok({ uris: [], skipped: [], errors: [], cached: 0 }),
    provider_cache_invalidate: () => ok(3),
    ...over,
  })
}

function mountView() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div/>' } }] })
  return mount(ProvidersView, { props: { embedded: true }, global: { plugins: [i18n, router] }, attachTo: document.body })
}

describe('provider error kinds', () => {
  it.each([
    ['PROVIDER_SEARCH_BLOCKED', 'searchBlocked'],
    ['  PROVIDER_SEARCH_BLOCKED \n', 'searchBlocked'],
    ['error: PROVIDER_SEARCH_BLOCKED', 'generic'],
    ['exec: rclone not found in PATH', 'rcloneMissing'],
    ['No remotes configured', 'notConfigured'],
    ['尚未配置 rclone remote。请在终端运行 rclone config 添加后再试。', 'notConfigured'],
    ['2026/12/18 03:56:22 Failed to create file system for "nosuch:": didn\'t find section in config file', 'remoteMissing'],
    ['dial tcp 127.0.0.1:8080: connect: connection refused', 'connectionRefused'],
    ['request timed out', 'timeout'],
    ['Time Out', 'timeout'],
    ['context deadline exceeded', 'timeout'],
    ['HTTP 401', 'auth'],
    ['Unauthorised', 'auth'],
    ['status 4010', 'generic'],
    ['HTTP 404', 'notFound'],
    ['object does not exist', 'notFound'],
    ['   ', 'generic'],
  ])('%j is %s', (text, kind) => {
    expect(classifyProviderError(text)).toBe(kind)
  })
})

describe('provider error banner', () => {
  it('says a missing remote is not configured, and every box discloses its details under one label', () => {
    i18n.global.locale.value = 'en'
    const shown = (error: string) => {
      const w = mount(ProviderErrorBanner, { props: { error }, global: { plugins: [i18n] } })
      return [w.get('.banner-text').text(), w.get('summary').text(), w.get('code').text()]
    }
    const missing = 'Failed to create file system for "nosuch:": didn\'t find section in config file'
    expect(shown(missing)).toEqual([
      "This rclone remote is not configured: add it with rclone config, or check the remote's name in the path.",
      'Show original error',
      missing,
    ])
    expect(shown('something odd')).toEqual([
      'Could not read this location. Check whether the remote service is available.',
      'Show original error',
      'something odd',
    ])
  })
})

describe('providers model', () => {
  it.each([
    ['http://127.0.0.1:9000///', 'http://127.0.0.1:9000'],
    ['  http://gw.local:1/ ', 'http://gw.local:1'],
    ['///', 'http://127.0.0.1:18787'],
    ['   ', null],
    [42, null],
  ])('the gateway setting %j shows %j', (value, shown) => {
    expect(gatewayAddressOfSetting(value)).toBe(shown)
  })

  it('shows a row by its url unless that is empty', () => {
    const row = { name: 'a', uri: 'zolt://w/a', isDir: false, isFile: true }
    expect(rowPath({ ...row, extra: { url: '' } })).toBe('zolt://w/a')
    expect(rowPath({ ...row, extra: { url: 'https://x/a' } })).toBe('https://x/a')
    expect(rowPath({ ...row, extra: { url: 7 } })).toBe('zolt://w/a')
  })

  it('places the pop-over below the card inside the window, above it when it would reach the bottom', () => {
    expect(popoverBelowCard({ left: 100, top: 50, bottom: 120 }, 1200)).toEqual({ left: 100, top: 126, width: 416 })
    expect(popoverBelowCard({ left: 1000, top: 50, bottom: 120 }, 1200)).toEqual({ left: 776, top: 126, width: 416 })
    expect(popoverBelowCard({ left: 0, top: 50, bottom: 120 }, 300)).toEqual({ left: 8, top: 126, width: 284 })
    const card = { left: 0, top: 500, bottom: 560 }
    expect(popoverTopAfterDraw(card, 566, 200, 900)).toBe(566)
    expect(popoverTopAfterDraw(card, 566, 200, 700)).toBe(294)
    expect(popoverTopAfterDraw({ left: 0, top: 100, bottom: 160 }, 166, 300, 400)).toBe(8)
  })
})

describe('provider client', () => {
  it('loads once for every caller, again after a refresh, and lets a failed load be retried', async () => {
    let fail = true
    const fake = gateway({ provider_backends: () => (fail ? { ok: false, error: 'boom' } : ok([backend({})])) })
    setTransportForTests(fake.transport)
    await expect(loadProviders()).rejects.toThrow('boom')
    expect(providerClient.providersError).toBe('boom')
    expect(providerClient.providersLoaded).toBe(false)
    fail = false
    await Promise.all([loadProviders(), loadProviders()])
    await loadProviders()
    expect(fake.calls.filter((c) => c === 'provider_backends')).toHaveLength(2)
    expect(providerClient.providersError).toBeNull()
    await refreshProviders()
    expect(fake.calls.filter((c) => c === 'provider_backends')).toHaveLength(3)
    expect(fake.log.find((c) => c.cmd === 'provider_cache_invalidate')?.args).toEqual({ uri: null })
  })
})

describe('ProvidersView', () => {
  it('shows the trimmed setting address, the status line and the backend cards', async () => {
    setTransportForTests(gateway({}, 'http://127.0.0.1:9000///').transport)
    const view = mountView()
    await flushPromises()
    expect((view.find('[data-providers-gateway-url]').element as HTMLInputElement).value).toBe('http://127.0.0.1:9000')
    expect(view.find('[data-providers-status]').text()).toBe('file gateway online — 2 backends via http://127.0.0.1:9')
    const cards = view.findAll('[data-backend-id]').map((c) => [c.attributes('data-backend-id'), c.findAll('.qfd-providers__chip').map((x) => x.text())])
    expect(cards).toEqual([
      ['webdav', ['ok', 'file']],
      ['prowlarr', ['down', 'file']],
    ])
    expect(view.findAll('[data-providers-gear]')).toHaveLength(1)
    view.unmount()
  })

  it('shows the status address when the setting is blank', async () => {
    setTransportForTests(gateway({}, '  ').transport)
    const view = mountView()
    await flushPromises()
    expect((view.find('[data-providers-gateway-url]').element as HTMLInputElement).value).toBe('http://127.0.0.1:9')
    view.unmount()
  })

  it('lists the known root without a request unless a refresh runs; only the gateway event refreshes', async () => {
    let releaseInvalidate: (r: IpcResult<unknown>) => void = () => {}
    const fake = gateway({ provider_cache_invalidate: () => new Promise((resolve) => (releaseInvalidate = resolve)) })
    setTransportForTests(fake.transport)
    const view = mountView()
    await flushPromises()
    const rootLists = () => fake.log.filter((c) => c.cmd === 'provider_list' && (c.args as { uri: string }).uri === 'zolt://root').length
    expect(rootLists()).toBe(1)
    await view.find('[data-providers-form]').trigger('submit')
    await flushPromises()
    expect(rootLists()).toBe(1)

    fake.emit('managed-dependency:health-changed', 'zolt.tool-runtime')
    await flushPromises()
    expect(fake.calls).not.toContain('provider_cache_invalidate')

    fake.emit('managed-dependency:health-changed', 'zolt.file-gateway')
    await flushPromises()
    expect(fake.calls).toContain('provider_cache_invalidate')
    expect(view.find('[data-providers-refresh]').text()).toBe('Refreshing…')
    // A second refresh while one runs is ignored.
    await view.find('[data-providers-refresh]').trigger('click')
    await view.find('[data-providers-form]').trigger('submit')
    await flushPromises()
    expect(rootLists()).toBe(2)
    releaseInvalidate(ok(1))
    await flushPromises()
    expect(fake.calls.filter((c) => c === 'provider_cache_invalidate')).toHaveLength(1)
    expect(view.find('[data-providers-refresh]').text()).toBe('Refresh')
    view.unmount()
  })

  it('shows a failing listing through the banner and clears the rows', async () => {
    const fake = gateway({
      provider_list: (a) =>
        (a as { uri: string }).uri === 'zolt://root' ? ok(listingOf('zolt://root', ['one'])) : { ok: false, error: 'dial tcp: connection refused' },
    })
    setTransportForTests(fake.transport)
    const view = mountView()
    await flushPromises()
    expect(view.findAll('[data-providers-rows] li')).toHaveLength(1)
    await view.find('[data-providers-uri]').setValue('zolt://webdav/x')
    await view.find('[data-providers-form]').trigger('submit')
    await flushPromises()
    expect(view.find('[data-error-kind]').attributes('data-error-kind')).toBe('connectionRefused')
    expect(view.find('[data-providers-rows]').exists()).toBe(false)
    expect(fake.log.at(-1)?.args).toEqual({ uri: 'zolt://webdav/x' })
    view.unmount()
  })
})
