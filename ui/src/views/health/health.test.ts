import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { i18n } from '../../i18n'
import { setTransportForTests, type EventHandler, type IpcResult, type Transport } from '../../ipc/client'
import type { DepsProbeItem, DepsProbeReport } from '../../ipc/depsProbe'
import { ok } from '../../testing/fakeTransport'
import HealthView from './HealthView.vue'
import { healthRowText } from '../../ipc/backendText'
import { itemTitle, showActions, summary, type Catalog } from './healthText'

const itemText = (c: Catalog, item: DepsProbeItem, field: 'detail' | 'fix') => healthRowText(c, item, field).text

const row = (over: Partial<DepsProbeItem>): DepsProbeItem => ({
  id: 'rclone',
  kind: 'optional',
  status: 'ok',
  title: 'rclone CLI',
  detail: '已找到：/usr/bin/rclone',
  fix: '无需处理。',
  ...over,
})

const report = (items: DepsProbeItem[], over: Partial<DepsProbeReport> = {}): DepsProbeReport => ({
  generatedAtMs: 1,
  items,
  requiredOk: true,
  missingRequired: 0,
  missingOptional: 0,
  ...over,
})

const en: Catalog = {
  t: (key, named) => i18n.global.t(key, named ?? {}),
  te: (key) => i18n.global.te(key, 'en'),
}

describe('health text', () => {
  it("words the offline gateway's fix as the providers view words it, in every language", () => {
    const gateway = row({
      id: 'zolt_gateway',
      status: 'missing',
      title: 'zolt-file gateway',
      detail: '离线 · http://127.0.0.1:18787 · unreachable',
      fix: '启动本机 zolt-file 网关',
    })
    for (const locale of ['en', 'de', 'fr', 'ja', 'zh-CN', 'zh-TW'] as const) {
      i18n.global.locale.value = locale // loads the language's catalog
      const c: Catalog = { t: (key, named) => i18n.global.t(key, named ?? {}, { locale }), te: (key) => i18n.global.te(key, locale) }
      // The same two opening sentences: offline, the built-in providers, the bookmarks need the gateway.
      const opening = (text: string) =>
        text
          .split(/(?<=[.。])\s*/u)
          .slice(0, 2)
          .join(' ')
          .toLowerCase()
      expect(opening(itemText(c, gateway, 'fix')), locale).toBe(opening(c.t('providers.gatewayOffline')))
      expect(itemText(c, gateway, 'detail'), locale).toBe(
        c.t('backend.health.gatewayOfflineReason', { url: 'http://127.0.0.1:18787', reason: c.t('backend.net.unreachable') }),
      )
    }
  })

  it('takes catalog texts by pattern or status, and keeps unknown texts under details', () => {
    i18n.global.locale.value = 'en'
    const quicklook = row({ id: 'quicklook', status: 'missing', title: 'QuickLook', detail: '未检测到', fix: '启动' })
    expect(itemText(en, quicklook, 'detail')).toMatch(/^QuickLook is not running/)
    expect(itemText(en, { ...quicklook, status: 'odd' }, 'detail')).toBe('QuickLook / Peek bridge status.')
    expect(itemTitle(en, row({ id: 'zolt_gateway', title: 'zolt-file gateway' }))).toBe('file gateway')
    expect(itemText(en, row({}), 'detail')).toBe('Found: /usr/bin/rclone')
    expect(healthRowText(en, row({ detail: '新的文字' }), 'detail')).toEqual({ text: en.t('backend.health.unknownDetail'), details: '新的文字' })
    expect(itemTitle(en, row({ id: 'unknown_row', title: 'Raw title' }))).toBe('Raw title')
    expect(showActions(row({ actionable: true, unavailableReason: 'both' }))).toBe(false)
    expect(showActions(row({ actionable: true, unavailableReason: 'configOnly' }))).toBe(true)
    expect(summary(en, report([], { requiredOk: false, missingRequired: 1 })).tone).toBe('error')
    expect(summary(en, report([], { missingOptional: 2 })).text).toBe('2 optional components missing — related features will degrade (details below).')
    expect(summary(en, report([row({ status: 'warn' })])).tone).toBe('success')
  })
})

describe('HealthView', () => {
  afterEach(() => setTransportForTests(null))

  function transport(handlers: Record<string, (args: unknown) => Promise<IpcResult<unknown>> | IpcResult<unknown>>) {
    const calls: Array<[string, unknown]> = []
    const listeners: EventHandler[] = []
    const t: Transport = {
      kind: 'test',
      async invoke(cmd, args) {
        calls.push([cmd, args])
        const h = handlers[cmd]
        return h ? h(args) : { ok: false, error: `Command ${cmd} not found` }
      },
      async shell() {
        return ok(null)
      },
      onEvent(handler) {
        listeners.push(handler)
        return () => listeners.splice(listeners.indexOf(handler), 1)
      },
    }
    setTransportForTests(t)
    return { calls, listeners }
  }

  it('shows cards with actions only on managed rows, starts a service and reloads on the event', async () => {
    i18n.global.locale.value = 'en'
    let probes = 0
    let ensureFails = false
    const { calls, listeners } = transport({
      health_get: () => ok({ ok: true, name: 'Quenfold', version: '0.5.0', identifier: 'com.quenfold.app', aiAddon: true }),
      deps_probe_get: () => {
        probes++
        return ok(
          report(
            [
              row({ id: 'webview', kind: 'required', title: 'WebKitGTK' }),
              row({
                id: 'knowledge_service',
                status: 'missing',
                title: 'Knowledge service',
                mode: 'managed',
                actionable: true,
                unavailableReason: 'managedOnly',
              }),
              row({ id: 'tool_gateway', status: 'missing', title: 'Tool gateway', mode: 'managed', actionable: true, unavailableReason: 'both' }),
            ],
            { missingOptional: 2 },
          ),
        )
      },
      managed_dependency_ensure: () => (ensureFails ? { ok: false, error: 'managed_dependency ensure: base_url not configured' } : ok({})),
    })
    const wrapper = mount(HealthView, { global: { plugins: [i18n] } })
    expect(wrapper.findAll('[data-testid="health-card-placeholder"]')).toHaveLength(6)
    await flushPromises()
    expect(wrapper.find('[data-testid="health-identity"]').text()).toContain('Quenfold · v0.5.0')
    expect(wrapper.find('[data-testid="health-summary"]').text()).toContain('2 optional components missing')
    const cards = wrapper.findAll('[data-dep-id]')
    expect(cards.map((c) => c.attributes('data-dep-id'))).toEqual(['webview', 'knowledge_service', 'tool_gateway'])
    expect(cards[0].text()).toContain('System WebView')
    expect(cards[0].find('[data-testid="dep-start"]').exists()).toBe(false)
    expect(cards[1].text()).toContain('QFD-managed')
    expect(cards[1].text()).toContain('QFD spawned the local artifact but the health probe failed')
    expect(cards[2].find('[data-testid="dep-start"]').exists()).toBe(false) // "both": no buttons

    await cards[1].find('[data-testid="dep-start"]').trigger('click')
    await flushPromises()
    expect(calls.filter(([c]) => c === 'managed_dependency_ensure')).toEqual([['managed_dependency_ensure', { id: 'zolt.knowledge' }]])
    expect(probes).toBe(2)
    ensureFails = true
    await wrapper.findAll('[data-dep-id]')[1].find('[data-testid="dep-start"]').trigger('click')
    await flushPromises()
    expect(wrapper.findAll('[data-dep-id]')[1].text()).toContain('No address is set for this service.')

    for (const l of [...listeners]) l('managed-dependency:health-changed', 'zolt.knowledge')
    await flushPromises()
    expect(probes).toBe(3)
    wrapper.unmount()
    expect(listeners).toHaveLength(0)
  })

  it('lets only the newest load write and shows the fallback report as one required miss', async () => {
    i18n.global.locale.value = 'en'
    const answers: Array<(r: IpcResult<unknown>) => void> = []
    transport({
      health_get: () => ok({ ok: false, name: 'Quenfold', version: '0.5.0', identifier: 'x', aiAddon: false }),
      deps_probe_get: () => new Promise((resolve) => answers.push(resolve)),
    })
    const wrapper = mount(HealthView, { global: { plugins: [i18n] } })
    await flushPromises()
    void (wrapper.vm as unknown as { refreshAll: () => Promise<void> }).refreshAll()
    await flushPromises()
    answers[1](ok(report([], { requiredOk: false, missingRequired: 1 })))
    await flushPromises()
    answers[0](ok(report([row({})])))
    await flushPromises()
    expect(wrapper.findAll('[data-dep-id]')).toHaveLength(0)
    expect(wrapper.find('[data-testid="health-summary"]').text()).toBe('1 required dependency missing — install it before relying on the UI host.')
    expect(wrapper.find('[data-testid="health-identity"]').text()).toContain('down')
    expect(wrapper.find('section').attributes('aria-busy')).toBeUndefined()
  })

  it('shows the tool gateway as it answers, and says why a button cannot act', async () => {
    i18n.global.locale.value = 'en'
    let answering = false
    let spawnedPid: number | null = null
    const { calls } = transport({
      health_get: () => ok({ ok: true, name: 'Quenfold', version: '0.5.0', identifier: 'x', aiAddon: false }),
      deps_probe_get: () =>
        ok(
          report([
            row({ id: 'knowledge_service', status: 'starting', title: 'Knowledge service', mode: 'config', actionable: true }),
            row({ id: 'tool_gateway', status: 'starting', title: 'Tool gateway', mode: 'config', actionable: true }),
          ]),
        ),
      managed_dependency_list: () =>
        ok([
          { id: 'zolt.knowledge', packId: 'zolt.knowledge', mode: 'config', health: 'unknown', baseUrl: 'http://127.0.0.1:7700' },
          { id: 'zolt.tool-runtime', packId: 'zolt.tool-runtime', mode: 'config', health: 'unknown', baseUrl: '', spawnedPid },
        ]),
      tool_runtime_gateway_status: () => ok({ reachable: answering, detail: answering ? 'ok' : 'connection refused', version: null }),
      tool_runtime_get_config: () => ok({ baseUrl: 'http://127.0.0.1:18778', preferAttach: true, autoStartSidecar: false }),
      tool_runtime_ensure_gateway: () => {
        answering = true
        spawnedPid = 321
        return ok({ pid: 321, spawned: true, reachable: false, detail: 'spawned' })
      },
      managed_dependency_stop: () => ({ ok: false, error: 'managed_dependency stop: refusing to stop non-self-spawned process' }),
    })
    const wrapper = mount(HealthView, { global: { plugins: [i18n] } })
    await flushPromises()
    const card = (id: string) => wrapper.find(`[data-dep-id="${id}"]`)
    // Nothing is starting: the knowledge record was never checked, the gateway does not answer.
    expect(card('knowledge_service').attributes('data-dep-status')).toBe('unknown')
    expect(card('knowledge_service').text()).toContain('not checked yet')
    expect(card('knowledge_service').find('[data-testid="dep-start"]').attributes('disabled')).toBeDefined()
    expect(card('knowledge_service').text()).toContain('Connect mode: Quenfold connects to this service at its address but does not start or stop it.')
    expect(card('tool_gateway').attributes('data-dep-status')).toBe('notRunning')
    expect(card('tool_gateway').find('[data-testid="dep-failure"]').text()).toBe(
      'Not running: nothing answers at http://127.0.0.1:18778. “Start via QFD” starts it.',
    )
    expect(card('tool_gateway').find('[data-testid="dep-stop"]').attributes('disabled')).toBeDefined()
    expect(wrapper.text()).not.toContain('no managed artifact installed')

    await card('tool_gateway').find('[data-testid="dep-start"]').trigger('click')
    await flushPromises()
    expect(calls.some(([c]) => c === 'tool_runtime_ensure_gateway')).toBe(true)
    expect(card('tool_gateway').attributes('data-dep-status')).toBe('ok')
    expect(card('tool_gateway').find('[data-testid="dep-failure"]').exists()).toBe(false)
    expect(card('tool_gateway').find('[data-testid="dep-stop"]').attributes('disabled')).toBeUndefined()
    await card('tool_gateway').find('[data-testid="dep-stop"]').trigger('click')
    await flushPromises()
    expect(card('tool_gateway').text()).toContain('Quenfold did not start this service, so it does not stop it.')
    expect(card('tool_gateway').text()).not.toContain('refusing to stop')
  })

  it('says nothing the gateway contradicts once it answers, in the card and in the summary', async () => {
    i18n.global.locale.value = 'en'
    // A record the last Stop left "unhealthy" (config mode), while the gateway answers again.
    transport({
      health_get: () => ok({ ok: true, name: 'Quenfold', version: '0.5.0', identifier: 'x', aiAddon: false }),
      deps_probe_get: () =>
        ok(
          report(
            [
              row({ id: 'rclone', status: 'missing' }),
              row({ id: 'tool_gateway', status: 'missing', title: 'Tool gateway', mode: 'config', actionable: true, unavailableReason: 'configOnly' }),
            ],
            { missingOptional: 2 },
          ),
        ),
      managed_dependency_list: () =>
        ok([{ id: 'zolt.tool-runtime', packId: 'zolt.tool-runtime', mode: 'config', health: 'unhealthy', baseUrl: '', spawnedPid: 77 }]),
      tool_runtime_gateway_status: () => ok({ reachable: true, detail: 'ok', version: '1.0.0' }),
      tool_runtime_get_config: () => ok({ baseUrl: 'http://127.0.0.1:18778', preferAttach: true, autoStartSidecar: false }),
    })
    const wrapper = mount(HealthView, { global: { plugins: [i18n] } })
    await flushPromises()
    const card = wrapper.find('[data-dep-id="tool_gateway"]')
    expect(card.attributes('data-dep-status')).toBe('ok')
    expect(card.find('[data-testid="dep-failure"]').exists()).toBe(false)
    expect(card.text()).not.toContain('Not running')
    expect(wrapper.find('[data-testid="health-summary"]').text()).toBe('1 optional component missing — related features will degrade (details below).')
  })

  it('does not offer to start the tool gateway while its pack is disabled, and says so', async () => {
    i18n.global.locale.value = 'en'
    transport({
      health_get: () => ok({ ok: true, name: 'Quenfold', version: '0.5.0', identifier: 'x', aiAddon: false }),
      deps_probe_get: () => ok(report([row({ id: 'tool_gateway', status: 'starting', title: 'Tool gateway', mode: 'config', actionable: true })])),
      managed_dependency_list: () =>
        ok([{ id: 'zolt.tool-runtime', packId: 'zolt.tool-runtime', mode: 'config', health: 'unknown', baseUrl: 'http://127.0.0.1:9' }]),
      tool_runtime_gateway_status: () => ok({ reachable: false, detail: 'connection refused', version: null }),
      tool_runtime_get_config: () => ok({ baseUrl: 'http://127.0.0.1:9', preferAttach: true, autoStartSidecar: false }),
      extension_host_list_packs: () =>
        ok([{ id: 'zolt.tool-runtime', name: 'T', version: '1', state: 'disabled', permissions: [], installPath: '/p', lastError: null }]),
    })
    const wrapper = mount(HealthView, { global: { plugins: [i18n] } })
    await flushPromises()
    const card = wrapper.find('[data-dep-id="tool_gateway"]')
    expect(card.find('[data-testid="dep-start"]').attributes('disabled')).toBeDefined()
    expect(card.text()).toContain('The Tool Runtime pack is not enabled, so Quenfold cannot start the gateway.')
    expect(card.find('[data-testid="dep-failure"]').text()).toBe('Nothing answers at http://127.0.0.1:9. Start the service yourself, or check its address.')
  })
})
