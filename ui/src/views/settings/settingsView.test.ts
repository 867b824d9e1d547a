import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import { resetCapabilitiesForTests } from '../../platform/platformCapabilities'
import { getCachedSettingsDocument, rememberSettingsDocument, rememberSettingsSchema, resetSettingsCacheForTests } from '../../stores/settingsCache'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { reactive } from 'vue'
import { parseCategoryOverrides } from '../../explorer/viewState/types'
import FileTypesSettingsPanel from './FileTypesSettingsPanel.vue'
import OpenToolsSection from './OpenToolsSection.vue'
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

describe('typing while a save of the same box is still out', () => {
  // A back end whose saves answer only when the test says so, each storing its patch when it answers (the
  // way two requests in flight at once may be stored in either order).
  function slowSaves() {
    const values: Record<string, unknown> = { 'core.newFolderDefaultName': '', 'pack.roots': [] }
    const out: { patch: Record<string, unknown>; answer: (failure?: string) => void }[] = []
    const { transport, log } = fakeTransport({
      settings_schema_get: () => ok(schema),
      settings_get: () => ok({ version: 21, values: { ...values } }),
      settings_set: (args) =>
        new Promise((resolve) => {
          const patch = (args as { patch: Record<string, unknown> }).patch
          out.push({
            patch,
            answer: (failure) => {
              if (failure) return resolve({ ok: false, error: failure })
              Object.assign(values, patch)
              resolve(ok({ version: 21, values: { ...values } }))
            },
          })
        }),
      autostart_set_enabled: () => ok({ enabled: false, command: null, error: null }),
      navigator_default_path: () => ok('/home/me'),
      platform_capabilities: () => ok({ os: 'linux' }),
    })
    setTransportForTests(transport)
    const saves = () => log.filter((l) => l.cmd === 'settings_set').length
    // Answers every save that is out, the newest first, until none is left.
    async function answerAll(failure?: string) {
      while (out.length) {
        out.pop()!.answer(failure)
        await flushPromises()
      }
    }
    return { values, out, saves, answerAll }
  }

  // Typing more into a box without committing it yet: input events only.
  async function typeMore(el: HTMLInputElement | HTMLTextAreaElement, text: string) {
    el.value = text
    el.dispatchEvent(new Event('input'))
    await flushPromises()
  }

  it.each([
    ['a text box', 'core.newFolderDefaultName', 'input', ['Projekte', 'Projekte 2024', 'Projekte 2024 alt'], 'Projekte 2024 alt'],
    ['a list', 'pack.roots', 'textarea', ['/a', '/a\n/b', '/a\n/b\n/c'], ['/a', '/b', '/c']],
  ])('%s keeps what was typed after a save was sent, and the last text typed is stored', async (_, key, tag, bursts, stored) => {
    const backEnd = slowSaves()
    const w = await mountView()
    const el = w.find(`.qfd-field[data-key="${key}"] ${tag}`).element as HTMLInputElement
    // The first burst is committed; the next one is typed while its save is out.
    el.value = bursts[0]
    el.dispatchEvent(new Event('input'))
    el.dispatchEvent(new Event('change'))
    await flushPromises()
    await typeMore(el, bursts[1])
    backEnd.out.shift()!.answer()
    await flushPromises()
    expect(el.value).toBe(bursts[1])
    // Committed while nothing is out; a third burst follows while that save is out, and is committed too.
    el.dispatchEvent(new Event('change'))
    await flushPromises()
    await typeMore(el, bursts[2])
    el.dispatchEvent(new Event('change'))
    await flushPromises()
    // The third save waits for the second to answer.
    expect(backEnd.saves()).toBe(2)
    await backEnd.answerAll()
    expect(el.value).toBe(bursts[2])
    expect(backEnd.values[key]).toEqual(stored)
  })

  it('a failed save shows the stored text again, unless the box was typed into after it was sent', async () => {
    const backEnd = slowSaves()
    const w = await mountView()
    const el = () => box(w, 'core.newFolderDefaultName').element as HTMLInputElement
    el().value = 'first'
    el().dispatchEvent(new Event('change'))
    await flushPromises()
    await backEnd.answerAll('disk full')
    const error = w.find('.qfd-settings__error')
    expect(error.text()).toContain(i18n.global.t('backend.settings.saveFailed'))
    expect(error.find('[data-backend-details]').text()).toContain('disk full')
    expect(el().value).toBe('New folder')

    el().value = 'second'
    el().dispatchEvent(new Event('change'))
    await flushPromises()
    await typeMore(el(), 'second, longer')
    await backEnd.answerAll('disk full')
    expect(el().value).toBe('second, longer')
    expect(backEnd.values['core.newFolderDefaultName']).toBe('')
  })
})

describe('the panels of the settings page while a save is out', () => {
  // Typing into a box and committing it: input events, then the change.
  async function commitText(el: HTMLInputElement, text: string) {
    el.value = text
    el.dispatchEvent(new Event('input'))
    el.dispatchEvent(new Event('change'))
    await flushPromises()
  }

  it('file types: a category committed while another is saved keeps both, and the box keeps its typing', async () => {
    const values: Record<string, unknown> = { 'core.typeCategoryExtensions': '' }
    const out: (() => void)[] = []
    const { transport, log } = fakeTransport({
      settings_get: () => ok({ version: 21, values: { ...values } }),
      settings_set: (args) =>
        new Promise((resolve) =>
          out.push(() => {
            Object.assign(values, (args as { patch: Record<string, unknown> }).patch)
            resolve(ok({ version: 21, values: { ...values } }))
          }),
        ),
    })
    setTransportForTests(transport)
    const w = mount(FileTypesSettingsPanel, { global: { plugins: [i18n] } })
    await flushPromises()
    const input = (c: string) => w.find(`[data-category="${c}"] input`).element as HTMLInputElement
    await commitText(input('image'), 'png')
    await commitText(input('code'), 'rs, zig')
    await commitText(input('audio'), 'ogg')
    expect(input('audio').value).toBe('ogg')
    // One save at a time, each made on the text the one before stored.
    expect(log.filter((l) => l.cmd === 'settings_set')).toHaveLength(1)
    while (out.length) {
      out.shift()!()
      await flushPromises()
    }
    expect(log.filter((l) => l.cmd === 'settings_set')).toHaveLength(3)
    expect(parseCategoryOverrides(values['core.typeCategoryExtensions'] as string)).toEqual({ image: ['png'], code: ['rs', 'zig'], audio: ['ogg'] })
    expect(input('code').value).toBe('rs, zig')
  })

  it('open tools: a custom tool keeps what is typed into one box while another box of it is saved', async () => {
    const tool = { id: 'custom:tool-1', name: 'Mine', path: '', enabled: true, supportsProject: false, projectOpenMode: 'workspace', foldersOnly: false }
    const values = reactive<Record<string, unknown>>({ 'core.openTool.custom': JSON.stringify([tool]) })
    const out: (() => void)[] = []
    // The page's save: stores its value when it answers.
    const saveSetting = (key: string, value: unknown) =>
      new Promise<void>((resolve) =>
        out.push(() => {
          values[key] = value
          resolve()
        }),
      )
    const entry = { ...tool, available: true, resolvedPath: null, resolution: 'none', configuredPath: '', builtin: false, projectArgs: [], fileExtensions: [] }
    const { transport } = fakeTransport({ ide_list_apps: () => ok([entry]) })
    setTransportForTests(transport)
    const w = mount(OpenToolsSection, { props: { values, savingKey: null, saveSetting }, global: { plugins: [i18n] }, attachTo: document.body })
    await flushPromises()
    await w.find('[data-list-item-id="custom:tool-1"] [data-action="configure"]').trigger('click')
    const box = (field: string) => document.querySelector(`[data-testid="open-tool-dialog"] [data-field="${field}"]`) as HTMLInputElement
    await commitText(box('name'), 'Mine 2')
    box('path').value = '/opt/mine'
    box('path').dispatchEvent(new Event('input'))
    out.shift()!()
    await flushPromises()
    expect(box('path').value).toBe('/opt/mine')
    box('path').dispatchEvent(new Event('change'))
    await commitText(box('fileExtensions'), 'txt')
    while (out.length) {
      out.shift()!()
      await flushPromises()
    }
    const stored = JSON.parse(values['core.openTool.custom'] as string)
    expect(stored.map((c: typeof tool) => [c.name, c.path])).toEqual([['Mine 2', '/opt/mine']])
    expect(stored[0].fileExtensions).toEqual(['txt'])
    w.unmount()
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
