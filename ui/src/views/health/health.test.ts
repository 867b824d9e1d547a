import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { i18n } from '../../i18n'
import { setTransportForTests, type EventHandler, type IpcResult, type Transport } from '../../ipc/client'
import type { DepsProbeItem, DepsProbeReport } from '../../ipc/depsProbe'
import { ok } from '../../testing/fakeTransport'
import HealthView from './HealthView.vue'
import { itemText, itemTitle, showActions, summary, type Catalog } from './healthText'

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
  it('takes catalog texts where they exist and the back end texts otherwise', () => {
    i18n.global.locale.value = 'en'
    const quicklook = row({ id: 'quicklook', status: 'missing', title: 'QuickLook', detail: '未检测到', fix: '启动' })
    expect(itemText(en, quicklook, 'detail')).toMatch(/^QuickLook is not running/)
    expect(itemText(en, { ...quicklook, status: 'odd' }, 'detail')).toBe('QuickLook / Peek bridge status.')
    expect(itemTitle(en, row({ id: 'zolt_gateway', title: 'zolt-file gateway' }))).toBe('file gateway')
    expect(itemText(en, row({}), 'detail')).toBe('已找到：/usr/bin/rclone')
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
                mode: 'config',
                actionable: true,
                unavailableReason: 'configOnly',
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
    expect(cards[1].text()).toContain('Connect mode')
    expect(cards[1].text()).toContain('Remote instance unreachable and no managed artifact installed')
    expect(cards[2].find('[data-testid="dep-start"]').exists()).toBe(false) // "both": no buttons

    await cards[1].find('[data-testid="dep-start"]').trigger('click')
    await flushPromises()
    expect(calls.filter(([c]) => c === 'managed_dependency_ensure')).toEqual([['managed_dependency_ensure', { id: 'zolt.knowledge' }]])
    expect(probes).toBe(2)
    ensureFails = true
    await wrapper.findAll('[data-dep-id]')[1].find('[data-testid="dep-start"]').trigger('click')
    await flushPromises()
    expect(wrapper.findAll('[data-dep-id]')[1].text()).toContain('Operation failed: managed_dependency ensure: base_url not configured')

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
})
