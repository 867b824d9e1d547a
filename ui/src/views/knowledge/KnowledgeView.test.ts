import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { setTransportForTests, type EventHandler, type IpcResult, type Transport } from '../../ipc/client'
import { toasts } from '../../components/hosts/toasts'
import { i18n } from '../../i18n'
import { contributionsState, normalizeContributions } from '../../stores/contributions'
import KnowledgeView from './KnowledgeView.vue'

afterEach(() => {
  setTransportForTests(null)
  contributionsState.document = normalizeContributions(null)
})

function transport(handlers: Record<string, (args: Record<string, unknown>) => IpcResult<unknown> | Promise<IpcResult<unknown>>>) {
  const listeners = new Set<EventHandler>()
  const calls: string[] = []
  const t: Transport = {
    kind: 'test',
    async invoke(cmd, args) {
      calls.push(cmd)
      const h = handlers[cmd]
      return h ? h(args as Record<string, unknown>) : { ok: false, error: `Command ${cmd} not found` }
    },
    shell: async () => ({ ok: true, value: null }),
    onEvent(h) {
      listeners.add(h)
      return () => listeners.delete(h)
    },
  }
  return { t, calls, emit: (name: string, payload: unknown) => [...listeners].forEach((l) => l(name, payload)), listeners }
}

const offline = {
  online: false,
  baseUrl: 'http://127.0.0.1:18790',
  detail: 'connection refused',
  vaultConfigured: false,
  indexConfigured: false,
  indexRoot: null,
}

describe('KnowledgeView', () => {
  it('shows a dash before the first status, then the offline detail; reloads only for its own dependency', async () => {
    let release: (r: IpcResult<unknown>) => void = () => {}
    const first = new Promise<IpcResult<unknown>>((resolve) => (release = resolve))
    let statusCalls = 0
    const fake = transport({
      managed_dependency_list: () => ({ ok: true, value: [{ id: 'zolt.knowledge', mode: 'managed' }] }),
      knowledge_service_status: () => (++statusCalls === 1 ? first : { ok: true, value: { ...offline, online: true, detail: null, indexConfigured: true } }),
    })
    setTransportForTests(fake.t)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { template: '<div/>' } }] })
    const view = mount(KnowledgeView, { global: { plugins: [i18n, router] } })
    await flushPromises()
    expect(view.find('[data-knowledge-url]').text()).toBe('—')
    expect(view.text()).toContain('Loading…')
    release({ ok: true, value: offline })
    await flushPromises()
    expect(view.find('[data-knowledge-banner]').text()).toContain(
      'Service not connected: The knowledge service request failed. Reason: the connection was refused.',
    )
    expect(view.find('[data-knowledge-url]').text()).toBe('http://127.0.0.1:18790')
    expect(view.text()).toContain('Managed by the feed')
    expect(view.find('[data-knowledge-index]').text()).toBe('Not configured — knowledge search returns nothing.')

    fake.emit('managed-dependency:health-changed', 'zolt.tool-runtime')
    await flushPromises()
    expect(statusCalls).toBe(1)
    fake.emit('managed-dependency:health-changed', 'zolt.knowledge')
    await flushPromises()
    expect(statusCalls).toBe(2)
    expect(view.find('[data-knowledge-index]').text()).toBe('Configured')
    view.unmount()
    expect(fake.listeners.size).toBe(0)
  })

  it('keeps the last status and shows the failure of a start', async () => {
    const fake = transport({ knowledge_service_status: () => ({ ok: true, value: offline }) })
    setTransportForTests(fake.t)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { template: '<div/>' } }] })
    const view = mount(KnowledgeView, { props: { embedded: true }, global: { plugins: [i18n, router] } })
    await flushPromises()
    expect(view.find('h1').exists()).toBe(false)
    expect(view.text()).not.toContain('Managed by the feed')
    await view.find('[data-knowledge-start]').trigger('click')
    await flushPromises()
    // No pack brings the service: nothing to start, and the page says what is missing.
    expect(view.find('[data-knowledge-missing]').text()).toBe(
      'No knowledge service answers at http://127.0.0.1:18790, and no knowledge pack is installed that Quenfold could start. Start your knowledge service (or install its pack under Extensions), then enter its address and token below.',
    )
    expect(view.find('[data-knowledge-error]').exists()).toBe(false)
    expect(view.text()).not.toContain('managed_dependency')
    expect(view.find('[data-knowledge-start]').attributes('disabled')).toBeUndefined()
    expect(view.find('[data-knowledge-banner]').text()).toContain('connection refused')
  })

  it('says nothing answers after Start on a connect-mode record instead of calling it ready', async () => {
    const fake = transport({
      managed_dependency_list: () => ({ ok: true, value: [{ id: 'zolt.knowledge', packId: 'zolt.knowledge', mode: 'config' }] }),
      managed_dependency_ensure: () => ({ ok: true, value: { id: 'zolt.knowledge', mode: 'config', health: 'unknown' } }),
      knowledge_service_status: () => ({ ok: true, value: offline }),
    })
    setTransportForTests(fake.t)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { template: '<div/>' } }] })
    const view = mount(KnowledgeView, { global: { plugins: [i18n, router] } })
    await flushPromises()
    await view.find('[data-knowledge-start]').trigger('click')
    await flushPromises()
    expect(view.find('[data-knowledge-error]').text()).toBe('Nothing answers at http://127.0.0.1:18790. Start the service yourself, or check its address.')
    expect(toasts.map((t) => t.message)).not.toContain('Knowledge service is ready')
  })

  it('shows a refused token as unauthorized, and saves the token typed in the page', async () => {
    let token = 'wrong'
    const patches: unknown[] = []
    const fake = transport({
      knowledge_service_status: () => ({ ok: true, value: { ...offline, online: true, detail: null } }),
      knowledge_service_vault_status: () =>
        token === 'right'
          ? { ok: true, value: { ok: true } }
          : { ok: false, error: '{"code":"unauthorized"}', rejection: { code: 'unauthorized', reason: 'token' } },
      settings_get: () => ({
        ok: true,
        value: { version: 21, values: { 'power.zoltKnowledgeServiceUrl': 'http://127.0.0.1:18790', 'power.zoltKnowledgeServiceToken': token } },
      }),
      settings_set: (args) => {
        const patch = args.patch as Record<string, string>
        patches.push(patch)
        token = patch['power.zoltKnowledgeServiceToken'] ?? token
        return { ok: true, value: { version: 21, values: { 'power.zoltKnowledgeServiceToken': token } } }
      },
    })
    setTransportForTests(fake.t)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { template: '<div/>' } }] })
    const view = mount(KnowledgeView, { global: { plugins: [i18n, router] } })
    await flushPromises()
    expect(view.find('[data-knowledge-banner]').text()).toContain('Service reachable, but it refused the token (unauthorized).')
    expect(view.find('[data-knowledge-banner]').text()).not.toContain('Service connected')
    expect(view.find('#knowledge-url').element).toHaveProperty('value', 'http://127.0.0.1:18790')
    expect(view.find('#knowledge-token').attributes('type')).toBe('password')
    await view.find('#knowledge-token').setValue(' right ')
    await view.find('[data-knowledge-settings]').trigger('submit')
    await flushPromises()
    expect(patches).toEqual([{ 'power.zoltKnowledgeServiceToken': 'right' }])
    expect(view.find('[data-knowledge-banner]').text()).toContain('Service connected')
  })

  it('says so when the token is kept back from an address that is neither https nor on this computer', async () => {
    const url = 'http://10.1.2.3:18790'
    const fake = transport({
      knowledge_service_status: () => ({ ok: true, value: { ...offline, baseUrl: url, online: true, detail: null } }),
      knowledge_service_vault_status: () => ({
        ok: false,
        error: '{"code":"insecure_url"}',
        rejection: {
          code: 'insecure_url',
          reason: `knowledge service token is only sent over https or to a loopback address, not to ${url}/vault/status`,
          status: 0,
        },
      }),
      settings_get: () => ({ ok: true, value: { version: 21, values: { 'power.zoltKnowledgeServiceUrl': url, 'power.zoltKnowledgeServiceToken': 'tok' } } }),
    })
    setTransportForTests(fake.t)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { template: '<div/>' } }] })
    const view = mount(KnowledgeView, { global: { plugins: [i18n, router] } })
    await flushPromises()
    const banner = view.find('[data-knowledge-banner]')
    expect(banner.attributes('data-auth')).toBe('insecure')
    expect(banner.classes()).toContain('qfd-svc-banner--warn')
    expect(banner.text()).toContain(
      `Service reachable, but the token is not sent to ${url}: it goes only over https or to this computer. Enter an https or local address below.`,
    )
    expect(banner.text()).not.toContain('Service connected')
  })

  it("hosts the knowledge pack's configuration form only when the pack declares settings", async () => {
    const fake = transport({
      knowledge_service_status: () => ({ ok: true, value: offline }),
      settings_get: () => ({ ok: true, value: { values: { 'power.zoltKnowledgeToken': '' }, schemaVersion: 1 } }),
    })
    setTransportForTests(fake.t)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { template: '<div/>' } }] })
    const bare = mount(KnowledgeView, { global: { plugins: [i18n, router] } })
    await flushPromises()
    expect(bare.find('[data-knowledge-pack-config]').exists()).toBe(false)
    bare.unmount()

    contributionsState.document = normalizeContributions({
      config: [
        { id: 'token', packId: 'zolt.knowledge', settingKey: 'power.zoltKnowledgeToken', type: 'string', title: 'Service token' },
        { id: 'other', packId: 'zolt.tool-runtime', settingKey: 'power.toolRuntimeUrl', type: 'string', title: 'Gateway' },
      ],
    })
    const view = mount(KnowledgeView, { global: { plugins: [i18n, router] } })
    await flushPromises()
    const card = view.find('[data-knowledge-pack-config]')
    expect(card.find('h2').text()).toBe('Service configuration')
    expect(card.find('form').attributes('data-pack')).toBe('zolt.knowledge')
    expect(card.text()).toContain('Service token')
    expect(card.text()).not.toContain('Gateway')
  })
})
