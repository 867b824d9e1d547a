import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import { resetCapabilitiesForTests } from '../../stores/platformCapabilities'
import { getCachedSettingsDocument, rememberSettingsDocument, rememberSettingsSchema, resetSettingsCacheForTests } from '../../stores/settingsCache'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import FileTypesSettingsPanel from './FileTypesSettingsPanel.vue'
import SettingsView from './SettingsView.vue'

afterEach(() => {
  setTransportForTests(null)
  resetSettingsCacheForTests()
  resetCapabilitiesForTests()
})

const schema = {
  version: 21,
  tiers: ['core', 'power', 'experimental'],
  definitions: [
    { key: 'core.launchAtStartup', tier: 'core', title: 'Launch at startup', description: '', valueKind: 'boolean', default: false },
    { key: 'core.launchAtStartupHidden', tier: 'core', title: 'Start hidden', description: '', valueKind: 'boolean', default: false },
    { key: 'core.newFolderDefaultName', tier: 'core', title: 'Folder', description: '', valueKind: 'string', default: '' },
    {
      key: 'core.theme',
      tier: 'core',
      title: 'Theme',
      description: '',
      valueKind: 'enum',
      enumValues: ['light', 'dark', 'system', 'sepia'],
      default: 'system',
    },
    { key: 'pack.limit', tier: 'core', title: 'Pack limit', description: 'From a pack', valueKind: 'number', default: 3 },
    { key: 'pack.roots', tier: 'core', title: 'Pack roots', description: '', valueKind: 'stringArray', default: [] },
  ],
}

function setup(autostartFails: boolean) {
  const values: Record<string, unknown> = {
    'core.launchAtStartup': true,
    'core.launchAtStartupHidden': true,
    'core.newFolderDefaultName': '',
    'pack.limit': 3,
    'pack.roots': ['/a'],
  }
  const log: string[] = []
  const { transport } = fakeTransport({
    settings_schema_get: () => ok(schema),
    settings_get: () => ok({ version: 21, values: { ...values } }),
    settings_set: (args) => {
      const patch = (args as { patch: Record<string, unknown> }).patch
      log.push(`set ${JSON.stringify(patch)}`)
      Object.assign(values, patch)
      return ok({ version: 21, values: { ...values } })
    },
    autostart_set_enabled: (args) => {
      log.push(`autostart ${(args as { enabled: boolean }).enabled}`)
      return autostartFails && (args as { enabled: boolean }).enabled === false
        ? { ok: false, error: 'no autostart folder' }
        : ok({ enabled: true, command: null, error: null })
    },
    navigator_default_path: () => ok('/home/me'),
    platform_capabilities: () => ok({ os: 'linux', nativeAutostart: true }),
  })
  setTransportForTests(transport)
  return { values, log }
}

async function mountView() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/settings', component: SettingsView }] })
  await router.push('/settings')
  const w = mount(SettingsView, { global: { plugins: [i18n, router] } })
  await flushPromises()
  await vi.waitFor(() => expect(w.find('.qfd-field').exists()).toBe(true))
  return w
}

const box = (w: Awaited<ReturnType<typeof mountView>>, key: string) => w.find(`.qfd-field[data-key="${key}"] input`)

describe('settings page saving', () => {
  it('keeps a value saved while the first load was still on its way', async () => {
    // The page opens on the cached document; its own load answers only after the theme was saved.
    const { values } = setup(false)
    rememberSettingsSchema(schema)
    rememberSettingsDocument({ version: 21, values: { ...values } })
    const stale = { version: 21, values: { ...values } }
    let answerLoad: (r: ReturnType<typeof ok>) => void = () => undefined
    const { transport } = fakeTransport({
      settings_schema_get: () => ok(schema),
      settings_get: () => new Promise((resolve) => (answerLoad = resolve)),
      settings_set: (args) => {
        Object.assign(values, (args as { patch: Record<string, unknown> }).patch)
        return ok({ version: 21, values: { ...values } })
      },
      autostart_set_enabled: () => ok({ enabled: true, command: null, error: null }),
      navigator_default_path: () => ok('/home/me'),
      platform_capabilities: () => ok({ os: 'linux', nativeAutostart: true }),
    })
    setTransportForTests(transport)
    const w = await mountView()
    await w.find('.qfd-field[data-key="core.theme"] select').setValue('dark')
    await flushPromises()
    expect(document.documentElement.dataset.theme).toBe('dark')
    answerLoad(ok(stale))
    await flushPromises()
    expect(document.documentElement.dataset.theme).toBe('dark')
    expect((w.find('.qfd-field[data-key="core.theme"] select').element as HTMLSelectElement).value).toBe('dark')
    expect(getCachedSettingsDocument()?.values['core.theme']).toBe('dark')
  })

  it('removes the autostart entry before saving both startup keys in one patch', async () => {
    const { log } = setup(false)
    const w = await mountView()
    log.length = 0
    await box(w, 'core.launchAtStartup').setValue(false)
    await flushPromises()
    expect(log.filter((l) => l !== 'autostart true')).toEqual(['autostart false', 'set {"core.launchAtStartup":false,"core.launchAtStartupHidden":false}'])
    expect((box(w, 'core.launchAtStartupHidden').element as HTMLInputElement).disabled).toBe(true)
  })

  it('does not save when the autostart entry cannot be changed, and shows the stored state again', async () => {
    const { log, values } = setup(true)
    const w = await mountView()
    log.length = 0
    await box(w, 'core.launchAtStartup').setValue(false)
    await flushPromises()
    expect(log.filter((l) => l.startsWith('set'))).toEqual([])
    expect(values['core.launchAtStartup']).toBe(true)
    // The back end's own text is not the message: it stays under Details.
    const error = w.find('.qfd-settings__error')
    expect(error.text()).toContain(i18n.global.t('backend.settings.autostartFailed'))
    expect(error.find('[data-backend-details]').text()).toContain('no autostart folder')
    expect((box(w, 'core.launchAtStartup').element as HTMLInputElement).checked).toBe(true)
  })

  it('shows a pack number read-only and edits a pack list line by line', async () => {
    const { log } = setup(false)
    const w = await mountView()
    const theme = w.find('.qfd-field[data-key="core.theme"]')
    expect(theme.find('.qfd-field__desc').text()).toBe('Light or dark colors, or the same as the desktop')
    expect(theme.findAll('option').map((o) => o.text())).toEqual(['Light', 'Dark', 'Follow system', 'sepia'])
    expect(w.find('.qfd-field[data-key="pack.limit"] .qfd-field__title').text()).toBe('Pack limit')
    expect(w.find('.qfd-field[data-key="pack.limit"] .qfd-field__readonly').text()).toBe('3')
    const area = w.find('.qfd-field[data-key="pack.roots"] textarea')
    await area.setValue(' /a \r\n\n/b')
    await flushPromises()
    expect(log.filter((l) => l.startsWith('set'))).toEqual(['set {"pack.roots":["/a","/b"]}'])
  })
})

describe('projects root default', () => {
  it('shows the projects folder of the configuration folder while the setting is empty, and typing it saves ""', async () => {
    const values: Record<string, unknown> = { 'core.projectsRoot': '' }
    const saved: unknown[] = []
    const { transport } = fakeTransport(
      {
        settings_schema_get: () =>
          ok({
            ...schema,
            definitions: [{ key: 'core.projectsRoot', tier: 'core', title: 'Projects Root', description: '', valueKind: 'string', default: '' }],
          }),
        settings_get: () => ok({ version: 21, values: { ...values } }),
        settings_set: (args) => {
          const patch = (args as { patch: Record<string, unknown> }).patch
          saved.push(patch)
          Object.assign(values, patch)
          return ok({ version: 21, values: { ...values } })
        },
        autostart_set_enabled: () => ok({ enabled: false, command: null, error: null }),
        navigator_default_path: () => ok('/home/me'),
        platform_capabilities: () => ok({ os: 'linux' }),
      },
      { 'path.appConfigDir': () => ok('/home/me/.config/com.quenfold.app/') },
    )
    setTransportForTests(transport)
    const w = await mountView()
    const input = box(w, 'core.projectsRoot')
    await vi.waitFor(() => expect((input.element as HTMLInputElement).value).toBe('/home/me/.config/com.quenfold.app/projects'))
    await input.setValue('  /home/me/.config/com.quenfold.app/projects ')
    await flushPromises()
    expect(saved).toEqual([{ 'core.projectsRoot': '' }])
    await input.setValue('/srv/projects')
    await flushPromises()
    expect(saved).toEqual([{ 'core.projectsRoot': '' }, { 'core.projectsRoot': '/srv/projects' }])
  })
})

describe('file-manager favorites entry', () => {
  // The back end's note is for developers; the page says in words whether the entry is there.
  it.each([
    [false, 'Not in the file manager’s menu yet: switch this on to add it.'],
    [true, '“Add to QFD favorites” is in the file manager’s menu for files and folders.'],
  ])('registered=%s reads %j', async (registered, text) => {
    const { transport } = fakeTransport({
      settings_schema_get: () => ok({ ...schema, definitions: [] }),
      settings_get: () => ok({ version: 21, values: {} }),
      platform_capabilities: () => ok({ os: 'linux', osShellVerb: true }),
      favorites_os_hook_status: () =>
        ok({ registered, note: registered ? 'HKCU shell verb registered.' : 'Shell verb not registered. Call favorites_os_hook_set_enabled(true).' }),
    })
    setTransportForTests(transport)
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/settings/favorites', component: SettingsView }] })
    await router.push('/settings/favorites')
    const w = mount(SettingsView, { global: { plugins: [i18n, router] } })
    await vi.waitFor(() => expect(w.find('[data-testid="favorites-verb-state"]').exists()).toBe(true), { timeout: 5000 })
    expect(w.find('[data-testid="favorites-verb-state"]').text()).toBe(text)
    expect(w.text()).not.toContain('favorites_os_hook_set_enabled')
  })
})

describe('settings words', () => {
  it('says the header facts in words and gives each file-type row examples of its own category', async () => {
    setup(false)
    const w = await mountView()
    const header = w.find('.qfd-settings__meta').text()
    expect(header).toContain('· settings format 21')
    expect(header).toContain('· 5 settings saved')
    expect(header).not.toMatch(/\bkeys\b|· v21/)
    w.unmount()

    const panel = mount(FileTypesSettingsPanel, { global: { plugins: [i18n] } })
    await vi.waitFor(() => expect(panel.find('[data-category="video"]').exists()).toBe(true))
    const hint = (c: string) => panel.find(`[data-category="${c}"] .text .muted`).text()
    expect(hint('image')).toBe('Extensions like png, jpg, jpeg')
    expect(hint('video')).toBe('Extensions like mp4, mkv, avi')
    expect(hint('code')).toBe('Extensions like js, mjs, cjs')
  })
})
