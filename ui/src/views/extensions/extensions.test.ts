import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { answerConfirm, answerPrompt, confirmState, promptState } from '../../components/hosts/dialogs'
import { toasts } from '../../components/hosts/toasts'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import type { PackStatus } from '../../ipc/extensions'
import { contributionsState, normalizeContributions } from '../../stores/contributions'
import { rememberSettingsDocument, resetSettingsCacheForTests } from '../../stores/settingsCache'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import ExtensionsInstalledSection from './ExtensionsInstalledSection.vue'
import ExtensionsView from './ExtensionsView.vue'
import { capabilityState, packService, sectionFromPath, upgradeTo } from './extensionsModel'
import { changedRows, groupConfigRows, normalizedValue, savePatch, type ConfigRow } from '../packConfig'
import PackConfigForm from '../PackConfigForm.vue'
import ExtensionsSettingsPanel from './ExtensionsSettingsPanel.vue'

afterEach(() => {
  setTransportForTests(null)
  resetSettingsCacheForTests()
  contributionsState.document = normalizeContributions(null)
  toasts.splice(0)
})

const row = (over: Partial<ConfigRow>): ConfigRow => ({ id: 'r', kind: 'string', settingKey: 'ext.p.r', packId: 'p', ...over })

describe('extensionsModel', () => {
  it('derives the section from the path, falling back to the overview', () => {
    expect(sectionFromPath('/extensions', [])).toBe('overview')
    expect(sectionFromPath('/extensions/overview', [])).toBe('overview')
    expect(sectionFromPath('/extensions/store', [])).toBe('store')
    expect(sectionFromPath('/extensions/knowledge', [])).toBe('overview')
    expect(sectionFromPath('/extensions/knowledge', ['knowledge'])).toBe('knowledge')
  })

  it('gives capability cards their mode and health', () => {
    const pack = { id: 'zolt.knowledge', name: 'K', version: '1', state: 'enabled', permissions: [], installPath: '', lastError: null }
    expect(capabilityState('zolt.knowledge', [{ id: 'a', packId: 'zolt.knowledge', mode: 'managed', health: 'online' }], [])).toEqual({
      mode: 'managed',
      health: 'online',
    })
    expect(capabilityState('zolt.knowledge', [{ id: 'a', packId: 'zolt.knowledge', mode: 'managed', health: 'down' }], [])).toEqual({
      mode: 'managed',
      health: 'offline',
    })
    expect(capabilityState('zolt.knowledge', [], [pack])).toEqual({ mode: 'config', health: 'unknown' })
    expect(capabilityState('zolt.knowledge', [], [])).toEqual({ mode: 'absent', health: 'unknown' })
    expect(upgradeTo({ id: 'a', packId: 'p', mode: 'config', availableVersion: '2' })).toBeNull()
    expect(upgradeTo({ id: 'a', packId: 'p', mode: 'managed', availableVersion: '2' })).toBe('2')
  })

  it('says of an enabled pack with a service whether it runs and how it starts', () => {
    const pack = (id: string, state = 'enabled'): PackStatus => ({ id, name: id, version: '1', state, permissions: [], installPath: '', lastError: null })
    const record = (packId: string, mode: string, health?: string) => ({ id: packId, packId, mode, health })
    const cases: [PackStatus, ReturnType<typeof record> | undefined, boolean | undefined, ReturnType<typeof packService>][] = [
      [pack('plain'), undefined, undefined, null],
      [pack('svc', 'disabled'), record('svc', 'config'), undefined, null],
      // Installed from this machine, no store entry: nothing here starts it, whatever the record says.
      [pack('svc'), record('svc', 'config', 'unknown'), undefined, { state: 'notStarted', start: null }],
      [pack('svc'), record('svc', 'config', 'healthy'), undefined, { state: 'running', start: null }],
      [pack('svc'), record('svc', 'managed', 'unhealthy'), undefined, { state: 'stopped', start: 'managed' }],
      [pack('svc'), record('svc', 'managed', 'starting'), undefined, { state: 'starting', start: null }],
      [pack('svc'), record('svc', 'managed', 'healthy'), undefined, { state: 'running', start: null }],
      // The gateway is asked; its record (left "healthy" or "starting" by an earlier run) is not believed.
      [pack('zolt.tool-runtime'), record('zolt.tool-runtime', 'config', 'healthy'), false, { state: 'stopped', start: 'gateway' }],
      [pack('zolt.tool-runtime'), record('zolt.tool-runtime', 'config', 'starting'), false, { state: 'stopped', start: 'gateway' }],
      [pack('zolt.tool-runtime'), record('zolt.tool-runtime', 'config', 'unhealthy'), true, { state: 'running', start: null }],
      [pack('zolt.tool-runtime'), record('zolt.tool-runtime', 'config', 'unknown'), undefined, { state: 'stopped', start: 'gateway' }],
    ]
    for (const [p, r, reachable, expected] of cases)
      expect(packService(p, r, reachable), `${p.id} ${p.state} ${JSON.stringify(r)} ${reachable}`).toEqual(expected)
  })

  it('normalises values by kind before comparing and saving', () => {
    expect(normalizedValue(row({ settingKey: 'power.zoltGatewayUrl' }), ' http://h:1// ')).toBe('http://h:1')
    expect(normalizedValue(row({ settingKey: 'ext.p.path' }), '/a/')).toBe('/a/')
    expect(normalizedValue(row({ kind: 'number' }), '')).toBe(0)
    expect(normalizedValue(row({ kind: 'boolean' }), 'true')).toBe(false)
    const rows = [row({ id: 'a', settingKey: 'k.a' }), row({ id: 'b', settingKey: 'k.b', packId: 'q', packName: 'Q' })]
    expect(changedRows(rows, { 'k.a': 'x ', 'k.b': 'y' }, { 'k.a': 'x', 'k.b': 'z' }).map((r) => r.id)).toEqual(['b'])
    expect(savePatch(rows, { 'k.a': ' x', 'k.b': 'y' })).toEqual({ 'k.a': 'x', 'k.b': 'y' })
    expect(groupConfigRows(rows).map((g) => [g.packId, g.packName])).toEqual([
      ['p', 'p'],
      ['q', 'Q'],
    ])
  })
})

describe('PackConfigForm', () => {
  it('saves the changed values and restarts only a managed service', async () => {
    const calls: unknown[] = []
    contributionsState.document = normalizeContributions({
      config: [
        { id: 'url', kind: 'string', title: 'Gateway', settingKey: 'power.zoltGatewayUrl', packId: 'p', packName: 'P', order: 0 },
        { id: 'n', kind: 'number', title: 'Port', settingKey: 'ext.p.n', packId: 'p', packName: 'P', order: 1 },
        { id: 'other', kind: 'string', title: 'Other', settingKey: 'ext.q.other', packId: 'q', packName: 'Q', order: 0 },
      ],
    })
    const { transport } = fakeTransport({
      settings_get: () => ok({ version: 21, values: { 'power.zoltGatewayUrl': 'http://a', 'ext.p.n': 5 } }),
      settings_set: (args) => {
        calls.push(args)
        return ok({ version: 21, values: (args as { patch: object }).patch })
      },
      managed_dependency_list: () => ok([{ id: 'p', packId: 'p', mode: 'config' }]),
      managed_dependency_stop: (args) => (calls.push(['stop', args]), ok(null)),
    })
    setTransportForTests(transport)
    const w = mount(PackConfigForm, { props: { packId: 'p' }, global: { plugins: [i18n] } })
    await flushPromises()
    expect(w.findAll('[data-setting]').map((e) => e.attributes('data-setting'))).toEqual(['power.zoltGatewayUrl', 'ext.p.n'])
    expect(w.find('[data-testid="pack-form-save"]').exists()).toBe(false)
    await w.find('input[id="pack-setting-power.zoltGatewayUrl"]').setValue('http://b//')
    await w.find('input[id="pack-setting-ext.p.n"]').setValue('')
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(calls).toEqual([{ patch: { 'power.zoltGatewayUrl': 'http://b', 'ext.p.n': 0 } }]) // mode config: no restart
    expect(w.emitted('saved')).toHaveLength(1)
    expect(w.find('[data-testid="pack-form-save"]').exists()).toBe(false)
  })
})

describe('ExtensionsSettingsPanel', () => {
  it('says so when no installed pack declares settings, and shows a card per pack that does', async () => {
    let config: unknown[] = []
    setTransportForTests(
      fakeTransport({ extension_host_list_contributions: () => ok({ config }), settings_get: () => ok({ version: 21, values: {} }) }).transport,
    )
    const empty = mount(ExtensionsSettingsPanel, { global: { plugins: [i18n] } })
    await flushPromises()
    expect(empty.find('[data-testid="extensions-config-empty"]').text()).toContain('No installed feature pack declares settings')
    config = [{ id: 'n', kind: 'number', title: 'Port', settingKey: 'ext.p.n', packId: 'p', packName: 'P', order: 0 }]
    const one = mount(ExtensionsSettingsPanel, { global: { plugins: [i18n] } })
    await flushPromises()
    expect(one.find('[data-testid="extensions-config-empty"]').exists()).toBe(false)
    expect(one.findAll('article[data-pack]').map((e) => e.attributes('data-pack'))).toEqual(['p'])
  })
})

describe('PackConfigForm after the pack was enabled', () => {
  it('shows the values the back end holds, not the page cache, and saves only what was typed', async () => {
    // The page cached the settings before the pack's keys existed.
    rememberSettingsDocument({ version: 21, values: { 'core.theme': 'dark' } })
    contributionsState.document = normalizeContributions({
      config: [
        { id: 'url', kind: 'string', title: 'URL', settingKey: 'ext.p.url', packId: 'p', order: 0 },
        { id: 'limit', kind: 'number', title: 'Limit', settingKey: 'ext.p.limit', packId: 'p', order: 1 },
        { id: 'token', kind: 'secret', title: 'Token', settingKey: 'ext.p.token', packId: 'p', order: 2 },
      ],
    })
    const patches: unknown[] = []
    const { transport } = fakeTransport({
      settings_get: () => ok({ version: 21, values: { 'core.theme': 'dark', 'ext.p.url': 'http://127.0.0.1:9', 'ext.p.limit': 20, 'ext.p.token': '' } }),
      settings_set: (args) => {
        patches.push((args as { patch: object }).patch)
        return ok({ version: 21, values: { 'ext.p.url': 'http://127.0.0.1:9', 'ext.p.limit': 20, ...(args as { patch: object }).patch } })
      },
      managed_dependency_list: () => ok([]),
    })
    setTransportForTests(transport)
    const w = mount(PackConfigForm, { props: { packId: 'p' }, global: { plugins: [i18n] } })
    await flushPromises()
    expect((w.find('input[id="pack-setting-ext.p.url"]').element as HTMLInputElement).value).toBe('http://127.0.0.1:9')
    expect((w.find('input[id="pack-setting-ext.p.limit"]').element as HTMLInputElement).value).toBe('20')
    await w.find('input[id="pack-setting-ext.p.token"]').setValue('s3cret')
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(patches).toEqual([{ 'ext.p.token': 's3cret' }])
  })

  it('reads the values again when the rows of the pack arrive after the form opened', async () => {
    let values: Record<string, unknown> = { 'core.theme': 'light' }
    const { transport } = fakeTransport({
      settings_get: () => ok({ version: 21, values }),
      managed_dependency_list: () => ok([]),
    })
    setTransportForTests(transport)
    const w = mount(PackConfigForm, { props: { packId: 'p' }, global: { plugins: [i18n] } })
    await flushPromises()
    expect(w.find('form').exists()).toBe(false)
    values = { ...values, 'ext.p.url': 'http://h' }
    contributionsState.document = normalizeContributions({
      config: [{ id: 'url', kind: 'string', title: 'URL', settingKey: 'ext.p.url', packId: 'p', order: 0 }],
    })
    await flushPromises()
    expect((w.find('input[id="pack-setting-ext.p.url"]').element as HTMLInputElement).value).toBe('http://h')
  })
})

describe('ExtensionsInstalledSection', () => {
  it('installs from a typed path, shows a crashed pack, and uninstalls after confirming', async () => {
    let packs: PackStatus[] = [
      { id: 'bad', name: 'bad', version: '', state: 'crashed', permissions: [], installPath: '/p/bad', lastError: 'Failed to parse pack.json: x' },
    ]
    const log: string[] = []
    const { transport } = fakeTransport(
      {
        extension_host_list_packs: () => ok(packs),
        extension_host_list_contributions: () => ok({}),
        extension_host_install_pack: (args) => {
          log.push(`install ${(args as { sourcePath: string }).sourcePath}`)
          packs = [...packs, { id: 'p', name: 'P', version: '1', state: 'installed', permissions: [], installPath: '/p/p', lastError: null }]
          return ok({ success: true, pack: packs[1], error: null })
        },
        extension_host_uninstall_pack: (args) => (log.push(`uninstall ${(args as { id: string }).id}`), ok(null)),
      },
      { 'dialog.open': (args) => (log.push(`chooser ${JSON.stringify(args)}`), ok(null)) },
    )
    setTransportForTests(transport)
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/extensions/installed', component: { template: '<div/>' } },
        { path: '/extensions', component: { template: '<div/>' } },
      ],
    })
    await router.push('/extensions/installed')
    const w = mount(ExtensionsInstalledSection, { global: { plugins: [i18n, router] } })
    await flushPromises()
    expect(w.find('[data-pack="bad"] [data-testid="pack-enable"]').attributes('disabled')).toBeDefined()
    // A pack that cannot be read says so in words; what the back end said is under Details.
    const broken = w.get('[data-pack="bad"] [data-pack-error]')
    // Nor is a version it does not have written as "v".
    expect(w.get('[data-pack="bad"] .qfd-ext-row__meta').text()).toBe('bad')
    expect(broken.text()).toContain(i18n.global.t('extensions.packUnreadable'))
    expect(broken.get('[data-backend-details]').text()).toContain('Failed to parse pack.json: x')

    await w.find('[data-testid="install-pack"]').trigger('click')
    await flushPromises()
    // The chooser was asked for a folder or a zip; cancelled, it leaves a prompt whose button installs.
    expect(log.map((l) => (l.startsWith('chooser ') ? JSON.parse(l.slice(8)) : l))).toEqual([
      {
        directory: true,
        multiple: false,
        extensions: ['zip'],
        title: 'Choose a feature pack folder or .zip file',
        filterName: 'Feature packs (folder or .zip)',
        folderLabel: 'Use this folder',
        acceptLabel: 'Install',
      },
    ])
    log.length = 0
    expect(promptState.request?.confirmLabel).toBe('Install')
    promptState.value = '  /home/u/pack.zip '
    answerPrompt(true)
    await flushPromises()
    expect(log).toEqual(['install /home/u/pack.zip'])
    expect(toasts.map((t) => t.message)).toContain('Installed p from this machine.')
    expect(w.find('[data-pack="p"]').exists()).toBe(true)

    await w.find('[data-pack="p"] button.danger').trigger('click')
    await flushPromises()
    expect(confirmState.request?.danger).toBe(true)
    expect(confirmState.request?.message).toBe('Uninstall P (p) from this machine?')
    answerConfirm(true)
    await flushPromises()
    expect(log).toEqual(['install /home/u/pack.zip', 'uninstall p'])
  })
})

describe('ExtensionsInstalledSection failures', () => {
  it('says a failed install in words, with the back end’s text under Details', async () => {
    const raw = 'Failed to copy pack: No space left on device (os error 28)'
    const { transport } = fakeTransport(
      {
        extension_host_list_packs: () => ok([]),
        extension_host_list_contributions: () => ok({}),
        extension_host_install_pack: () => ok({ success: false, pack: null, error: raw }),
      },
      { 'dialog.open': () => ok('/home/u/pack.zip') },
    )
    setTransportForTests(transport)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/extensions/installed', component: { template: '<div/>' } }] })
    await router.push('/extensions/installed')
    const w = mount(ExtensionsInstalledSection, { global: { plugins: [i18n, router] } })
    await flushPromises()
    await w.find('[data-testid="install-pack"]').trigger('click')
    await flushPromises()
    const error = w.get('.qfd-ext-error')
    expect(error.text()).toContain(i18n.global.t('extensions.errorInstallFailed'))
    expect(error.text()).toContain(i18n.global.t('backend.os.e28'))
    expect(error.get('[data-backend-details]').text()).toContain(raw)
  })
})

describe('ExtensionsInstalledSection enabling', () => {
  it('starts the service only of a pack that has one, and says nothing of a service for the others', async () => {
    const packs: PackStatus[] = [
      { id: 'plain', name: 'Plain', version: '1', state: 'installed', permissions: [], installPath: '/p/plain', lastError: null },
      { id: 'svc', name: 'Svc', version: '1', state: 'installed', permissions: [], installPath: '/p/svc', lastError: null },
    ]
    const ensured: string[] = []
    const { transport } = fakeTransport({
      extension_host_list_packs: () => ok(packs),
      extension_host_list_contributions: () => ok({}),
      extension_host_set_pack_enabled: (a) => {
        const { id, enabled } = a as { id: string; enabled: boolean }
        packs.find((p) => p.id === id)!.state = enabled ? 'enabled' : 'disabled'
        return ok(null)
      },
      managed_dependency_list: () => ok(packs.some((p) => p.id === 'svc' && p.state === 'enabled') ? [{ id: 'svc', packId: 'svc', mode: 'managed' }] : []),
      managed_dependency_ensure: (a) => {
        ensured.push((a as { id: string }).id)
        return { ok: false, error: `managed_dependency ensure: unknown id '${(a as { id: string }).id}'` }
      },
    })
    setTransportForTests(transport)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div/>' } }] })
    const w = mount(ExtensionsInstalledSection, { global: { plugins: [i18n, router] } })
    await flushPromises()
    await w.find('[data-pack="plain"] [data-testid="pack-enable"]').setValue(true)
    await flushPromises()
    expect(ensured).toEqual([])
    expect(toasts.map((t) => t.message).join(' ')).not.toContain('did not start yet')
    await w.find('[data-pack="svc"] [data-testid="pack-enable"]').setValue(true)
    await flushPromises()
    expect(ensured).toEqual(['svc'])
  })
})

describe('ExtensionsInstalledSection services', () => {
  it('says on its row that a service does not run, and starts it where it can', async () => {
    const enabled = (id: string): PackStatus => ({ id, name: id, version: '1', state: 'enabled', permissions: [], installPath: `/p/${id}`, lastError: null })
    const packs = [enabled('plain'), enabled('own.svc'), enabled('store.svc'), enabled('zolt.tool-runtime')]
    const records = [
      { id: 'own.svc', packId: 'own.svc', mode: 'config', health: 'unknown' },
      { id: 'store.svc', packId: 'store.svc', mode: 'managed', health: 'unhealthy' },
      { id: 'zolt.tool-runtime', packId: 'zolt.tool-runtime', mode: 'config', health: 'unhealthy' },
    ]
    let reachable = false
    const { transport, calls, emit } = fakeTransport({
      extension_host_list_packs: () => ok(packs),
      managed_dependency_list: () => ok(records),
      tool_runtime_gateway_status: () => ok({ reachable, detail: '', version: null }),
      tool_runtime_ensure_gateway: () => ((reachable = true), ok({ pid: 4242, spawned: true, reachable: false, detail: 'spawned' })),
      managed_dependency_ensure: () => ((records[1].health = 'starting'), ok(records[1])),
    })
    setTransportForTests(transport)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div/>' } }] })
    const w = mount(ExtensionsInstalledSection, { global: { plugins: [i18n, router] } })
    await flushPromises()
    const service = (id: string) => w.find(`[data-pack="${id}"] [data-testid="pack-service"]`)
    const start = (id: string) => w.find(`[data-pack="${id}"] [data-testid="pack-service-start"]`)

    expect(service('plain').exists()).toBe(false)
    expect(service('own.svc').text()).toBe(
      'Its service is not started: the store has no package of this pack, so Quenfold only connects to the service and does not start it. Start it yourself.',
    )
    expect(start('own.svc').exists()).toBe(false)
    expect(service('zolt.tool-runtime').text()).toBe('Its service is not running. “Start via QFD” starts it.')
    expect(service('store.svc').attributes('data-service')).toBe('stopped')

    await start('zolt.tool-runtime').trigger('click')
    await flushPromises()
    expect(calls).toContain('tool_runtime_ensure_gateway')
    expect(service('zolt.tool-runtime').text()).toBe('Its service is running.')
    expect(start('zolt.tool-runtime').exists()).toBe(false)
    expect(toasts.map((t) => t.message).join(' ')).toContain('4242')

    await start('store.svc').trigger('click')
    await flushPromises()
    expect(service('store.svc').text()).toBe('Its service is starting…')
    records[1].health = 'healthy'
    emit('managed-dependency:health-changed', 'store.svc')
    await flushPromises()
    expect(service('store.svc').text()).toBe('Its service is running.')
  })
})

describe('ExtensionsView', () => {
  it('shows a pack section only when its view is known, else the overview', async () => {
    const { transport } = fakeTransport({
      extension_host_status: () => ok({ apiVersion: 'feature-pack.1', installedCount: 0, enabledCount: 0, crashedCount: 0 }),
    })
    setTransportForTests(transport)
    contributionsState.document = normalizeContributions({ extensionsSections: [{ id: 'mystery', labelKey: 'k', entry: 'builtin:unknown', packId: 'p' }] })
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/extensions/:rest(.*)*', component: ExtensionsView }] })
    await router.push('/extensions/mystery')
    const w = mount({ template: '<router-view />' }, { global: { plugins: [i18n, router] } })
    await flushPromises()
    expect(w.find('[data-section="mystery"]').exists()).toBe(false)
    expect(w.find('[data-testid="extensions-overview"]').exists()).toBe(true)
    expect(w.text()).toContain('Pack format 1')
  })
})
