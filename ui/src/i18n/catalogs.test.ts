import { mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { createI18n, useI18n } from 'vue-i18n'
import { buildPlatformCatalog, catalogs, detectSystemLanguage, i18n, LANGS, resolveInterfaceLanguage, type Catalog, type Lang } from '.'
import keyList from './keys.json'

// Each flattened key -> its sorted {placeholders}, each named once (the forms of a plural text repeat them).
function shape(tree: Catalog, prefix = ''): Record<string, string[]> {
  const out: Record<string, string[]> = {}
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') out[path] = [...new Set([...value.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort()
    else Object.assign(out, shape(value, path))
  }
  return out
}

function flatTexts(tree: Catalog, prefix = ''): Record<string, string> {
  const out: Record<string, string> = {}
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') out[path] = value
    else Object.assign(out, flatTexts(value, path))
  }
  return out
}

// The sources of the page, read to find the parameters each view gives a text.
const SOURCES = import.meta.glob<string>(['../**/*.vue', '../**/*.ts', '!../**/*.test.ts', '!../testing/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
})

// Each call t('key', { a, b: …, c }) of the sources: the key and the names it passes (a call with a spread
// or a computed key names what it passes elsewhere and is left out).
function passedParams(): { where: string; key: string; names: string[] }[] {
  const out: { where: string; key: string; names: string[] }[] = []
  for (const [file, text] of Object.entries(SOURCES)) {
    for (const m of text.matchAll(/\bt\(\s*'([\w.-]+)'\s*,\s*\{([^{}]*)\}/g)) {
      const body = m[2]
      if (body.includes('...')) continue
      // The top-level entries of the object: "name: value" or a bare "name".
      const names: string[] = []
      let depth = 0
      let entry = ''
      for (const ch of body + ',') {
        if ('([<'.includes(ch)) depth++
        if (')]>'.includes(ch)) depth--
        if (ch === ',' && depth === 0) {
          const name = /^\s*(\w+)\s*(?::|$)/.exec(entry)?.[1]
          if (name) names.push(name)
          entry = ''
        } else entry += ch
      }
      out.push({ where: file.replace(/^\.\.\//, ''), key: m[1], names })
    }
  }
  return out
}

describe('catalogs', () => {
  const english = shape(catalogs.en)

  it.each(LANGS)('%s has the same keys and placeholders as en', (lang) => {
    expect(shape(catalogs[lang])).toEqual(english)
  })

  it('defines each key once: no two section files of a language give the same key', () => {
    const files = import.meta.glob<Catalog>('./sections/*/*.json', { eager: true, import: 'default' })
    const seen: Record<string, Record<string, string>> = {}
    const twice: string[] = []
    for (const [file, tree] of Object.entries(files)) {
      const lang = /\/([^/.]+(?:-[A-Z]+)?)(?:\.[^/]+)?\.json$/.exec(file)![1]
      seen[lang] ??= {}
      for (const key of Object.keys(shape(tree))) {
        if (seen[lang][key]) twice.push(`${key} in ${seen[lang][key]} and ${file}`)
        else seen[lang][key] = file
      }
    }
    expect(twice).toEqual([])
  })

  it.each([
    ['shortcuts.items.navigatorPreviewBridge', 'Preview selection (Peek / QuickLook / built-in)'],
    ['shortcuts.items.navigatorPreviewPane', 'Toggle preview pane'],
    ['chrome.openInSecondPane', 'Open in second pane'],
    ['chrome.sendTabToWorkGroup', 'Send to Work Group'],
    ['contextMenu.opFailed', 'Operation failed'],
  ])('says %s in English as "%s", and each other language in its own words', (key, text) => {
    const value = (lang: string) => key.split('.').reduce<unknown>((o, k) => (o as Catalog)?.[k], catalogs[lang as keyof typeof catalogs])
    expect(value('en')).toBe(text)
    for (const lang of LANGS.filter((l) => l !== 'en')) expect(value(lang), lang).not.toBe(text)
  })

  // A view that passes a value to a text sees it in every language: each name it passes is a placeholder of
  // the text (in one of its plural forms) in all six catalogs, on every host.
  it('says every value a view passes, in every language', () => {
    const calls = passedParams()
    expect(calls.length).toBeGreaterThan(100)
    const missing: string[] = []
    for (const lang of LANGS) {
      for (const host of ['', 'linux', 'macos'] as const) {
        const texts = flatTexts(buildPlatformCatalog(catalogs[lang], host))
        for (const { where, key, names } of calls) {
          const text = texts[key]
          if (text === undefined) continue
          for (const name of names) if (!text.includes(`{${name}}`)) missing.push(`${lang}${host && `/${host}`} ${key} {${name}} (${where})`)
        }
      }
    }
    expect([...new Set(missing)]).toEqual([])
  })

  it('holds exactly the keys of the key list', () => {
    const known = new Set(keyList)
    expect(Object.keys(english).filter((k) => !known.has(k))).toEqual([])
    expect(keyList.filter((k) => !(k in english))).toEqual([])
  })

  it('gives a language its texts the moment it becomes the locale', () => {
    const before = i18n.global.locale.value
    try {
      i18n.global.locale.value = 'de'
      expect(i18n.global.t('navigator.loading')).toBe(catalogs.de.navigator && (catalogs.de.navigator as Catalog).loading)
      expect(i18n.global.t('navigator.loading')).not.toBe(i18n.global.t('navigator.loading', {}, { locale: 'en' }))
    } finally {
      i18n.global.locale.value = before
    }
  })

  it('swaps in the texts of the host only and never exposes the platform section', () => {
    const source: Catalog = {
      platform: {
        macos: { chrome: { commandsShortcut: '⌘', nothing: 'x' }, absent: { key: 'y' } },
        linux: { chrome: { reveal: 'Reveal in file manager' } },
      },
      chrome: { commandsShortcut: 'Ctrl', reveal: 'Reveal in File Explorer' },
    }
    expect(buildPlatformCatalog(source, 'macos')).toEqual({ chrome: { commandsShortcut: '⌘', reveal: 'Reveal in File Explorer' } })
    expect(buildPlatformCatalog(source, 'linux')).toEqual({ chrome: { commandsShortcut: 'Ctrl', reveal: 'Reveal in file manager' } })
    expect(buildPlatformCatalog(source, '')).toEqual({ chrome: { commandsShortcut: 'Ctrl', reveal: 'Reveal in File Explorer' } })
    expect(source.platform).toBeDefined()
    expect(i18n.global.te('platform.macos.chrome.commandsShortcut', 'en')).toBe(false)
  })

  // The catalog in use shares what it does not replace with its source: the source keeps its own texts,
  // and two hosts' catalogs of one source never see each other's replacements.
  it("leaves the source and the other hosts' catalogs as they were", () => {
    const source: Catalog = {
      platform: { macos: { a: { b: { c: 'mac' } } }, linux: { a: { b: { c: 'linux' } }, d: 'linux d' } },
      a: { b: { c: 'plain', e: 'kept' }, f: 'kept' },
      d: 'plain d',
    }
    const before = structuredClone(source)
    const mac = buildPlatformCatalog(source, 'macos')
    const linux = buildPlatformCatalog(source, 'linux')
    expect(source).toEqual(before)
    expect(mac).toEqual({ a: { b: { c: 'mac', e: 'kept' }, f: 'kept' }, d: 'plain d' })
    expect(linux).toEqual({ a: { b: { c: 'linux', e: 'kept' }, f: 'kept' }, d: 'linux d' })
    expect(buildPlatformCatalog(source, '')).toEqual({ a: { b: { c: 'plain', e: 'kept' }, f: 'kept' }, d: 'plain d' })
  })

  // A plain text is read from the catalog without the message formatter: every text must read exactly as
  // the formatter gives it (counts under 1,000 are written alike), with or without values, a count or a
  // default, in every language.
  it.each(LANGS)('%s: every text reads as the message formatter gives it', (lang) => {
    // Beside the catalog, texts that use each of the syntax's characters without a placeholder.
    const probe = { forms: 'one file | many files', linked: '@:probe.forms', escaped: 'a \\| b \\\\ c', crlf: 'first\r\nsecond', ls: 'first\u2028second' }
    const messages = { ...buildPlatformCatalog(catalogs[lang], 'linux'), probe }
    const reference = createI18n({
      legacy: false,
      locale: lang,
      fallbackLocale: 'en',
      missingWarn: false,
      fallbackWarn: false,
      warnHtmlMessage: false,
      messages: { [lang]: messages },
    })
    const t = reference.global.t as (key: string, ...args: unknown[]) => string
    const before = i18n.global.locale.value
    const own = i18n.global.t as (key: string, ...args: unknown[]) => string
    i18n.global.locale.value = lang
    i18n.global.setLocaleMessage(lang, messages as never)
    try {
      const differ: string[] = []
      for (const key of Object.keys(flatTexts(messages))) {
        for (const args of [[], [{ name: 'x', count: 3 }], [{ count: 1 }, 1], [7], [{}, 'default text']])
          if (own(key, ...args) !== t(key, ...args)) differ.push(`${key} ${JSON.stringify(args)}`)
      }
      expect(differ).toEqual([])
    } finally {
      i18n.global.setLocaleMessage(lang, buildPlatformCatalog(catalogs[lang], 'linux') as never)
      i18n.global.locale.value = before
    }
  })

  // A view shows a plain text again when the language changes or its catalog is replaced (the host's
  // texts, which come once the host is known).
  it('updates a plain text in a view on a new language and on a new catalog', async () => {
    const Label = defineComponent(() => {
      const { t } = useI18n()
      return () => h('span', t('chrome.openInSecondPane'))
    })
    const before = i18n.global.locale.value
    const english = i18n.global.getLocaleMessage('en')
    const view = mount(Label, { global: { plugins: [i18n] } })
    try {
      i18n.global.locale.value = 'en'
      await nextTick()
      expect(view.text()).toBe('Open in second pane')
      i18n.global.locale.value = 'de'
      await nextTick()
      expect(view.text()).toBe((catalogs.de.chrome as Catalog).openInSecondPane as string)
      i18n.global.locale.value = 'en'
      await nextTick()
      expect(view.text()).toBe('Open in second pane')
      i18n.global.setLocaleMessage('en', { ...english, chrome: { ...(english.chrome as Catalog), openInSecondPane: 'Replaced' } } as never)
      await nextTick()
      expect(view.text()).toBe('Replaced')
    } finally {
      view.unmount()
      i18n.global.setLocaleMessage('en', english)
      i18n.global.locale.value = before
    }
  })

  // A replacement that names no text of the catalog would silently do nothing.
  it.each(LANGS)('%s: every platform replacement names a text of the catalog', (lang) => {
    const keys = shape(catalogs[lang])
    const replaced = Object.keys(keys).filter((k) => /^platform\.(macos|linux)\./.test(k))
    expect(replaced.map((k) => k.replace(/^platform\.\w+\./, '')).filter((k) => !(k in keys))).toEqual([])
  })

  // On Linux no text of the page sends the user to a Windows facility.
  it.each(LANGS)('%s: the Linux catalog names no Windows facility', (lang) => {
    const texts = Object.entries(flatTexts(buildPlatformCatalog(catalogs[lang], 'linux')))
    const windowsOnly =
      /winget|Windows|macOS|File Explorer|Datei-Explorer|Explorateur de fichiers|文件资源管理器|檔案總管|\.exe\b|Privacy & security|Datenschutz und Sicherheit|Everything|QuickLook|Peek|Shell Bags|desktop\.ini|\.DS_Store|\bPC\b|此电脑|Recycle Bin|資源回收筒|\\|taskbar|barre des tâches|タスク ?バー|任务栏|工作列|system explorer|des Systems|du système|システムの|系统文件|系統檔案|\bbrew\b/
    const keys = [
      'about.link.releases.desc',
      'voice.error.permission',
      'voice.selftest.permissionHint',
      'projects.noticeOpenedInSystemExplorer',
      'health.deps.items.rclone.missing.fix',
      'ai.agents.summary',
      'ai.agents.noticeOpened',
      'ai.project.dirsHint',
      'chrome.closeConfirmMessage',
      'fileOps.error.recycle_unavailable',
      'guide.title',
      'guide.rootTitle',
      'providers.searchBlocked',
      'recycleBin.tabName',
      'recycleBin.emptyTrash',
      'virtualInfo.recycleName',
      'settings.search.fuzzyHint',
      'settings.fields.power.navigatorLoadSystemView.description',
      'settings.fields.preview.externalProvider.description',
      'shellPlaces.networkEmpty',
      'shortcuts.items.navigatorPreviewBridge',
      'update.macosNotice',
    ]
    expect(texts.filter(([k, v]) => keys.includes(k) && windowsOnly.test(v))).toEqual([])
    expect(texts.filter(([k]) => keys.includes(k))).toHaveLength(keys.length)
    // The guide is named after this host's computer, not the Windows "This PC" (本機 in Traditional Chinese).
    expect(flatTexts(buildPlatformCatalog(catalogs[lang], 'linux'))['guide.title']).not.toBe(flatTexts(catalogs[lang])['guide.title'])
  })

  // A UNC path in a message keeps both leading backslashes when it is rendered.
  it('renders the network hint of a Windows host with its \\\\server\\share path whole', () => {
    const options: Record<string, unknown> = { legacy: false, locale: 'en', messages: { en: buildPlatformCatalog(catalogs.en, '') } }
    const i = createI18n(options as never) as unknown as { global: { t: (key: string) => string } }
    expect(i.global.t('shellPlaces.networkEmpty')).toContain(' \\\\server\\share ')
  })

  // Texts with a count choose their form by it; languages without plural forms give one form.
  it.each([
    ['en', 'workGroups.membersCount', ['0 members', '1 member', '2 members']],
    ['en', 'projects.listSummary', ['0 members', '1 member', '5 members']],
    ['en', 'chrome.folderCount', ['0 folders', '1 folder', '2 folders']],
    ['en', 'ai.harvest.fromCount', ['From 0 agents', 'From 1 agent', 'From 3 agents']],
    ['de', 'chrome.fileCount', ['0 Dateien', '1 Datei', '2 Dateien']],
    ['fr', 'workGroups.membersCount', ['0 membres', '1 membre', '2 membres']],
    ['ja', 'workGroups.membersCount', ['メンバー 0 件', 'メンバー 1 件', 'メンバー 2 件']],
    ['zh-CN', 'chrome.fileCount', ['0 个文件', '1 个文件', '2 个文件']],
    ['en', 'ai.skills.noticeUndeployed', ['Removed 0 deployments', 'Removed 1 deployment', 'Removed 2 deployments']],
    [
      'de',
      'ai.mcp.noticeUndeployed',
      ['Verwaltete Schlüssel aus 0 Dateien entfernt', 'Verwaltete Schlüssel aus 1 Datei entfernt', 'Verwaltete Schlüssel aus 4 Dateien entfernt'],
    ],
    ['fr', 'navigator.typeFilterStatus', ['0 affichés', '1 affiché', '3 affichés']],
  ])('%s %s follows the count', (lang, key, expected) => {
    const counts = [0, 1, Number(/\d+/.exec(expected[2])![0])]
    const before = i18n.global.locale.value
    try {
      i18n.global.locale.value = lang as Lang
      expect(counts.map((count) => i18n.global.t(key, { count }))).toEqual(expected)
    } finally {
      i18n.global.locale.value = before
    }
  })

  // French sets a space before : ; ? ! » and after «; a no-break space keeps the sign on its word's line.
  it('fr: no line can start with a French punctuation sign', () => {
    const texts = Object.entries(flatTexts(catalogs.fr))
    expect(texts.filter(([, v]) => / [:;?!»]|« /.test(v))).toEqual([])
  })

  // A count picks a plural form; no text leaves the form to the reader ("file(s)", "Datei(en)", "ignoré(s)").
  it.each(LANGS)('%s: no text writes a count with a bracketed plural ending', (lang) => {
    const texts = Object.entries(flatTexts(catalogs[lang]))
    expect(texts.filter(([, v]) => /\p{L}\((?:s|e|n|en|er|es|x)\)/u.test(v))).toEqual([])
  })
})

describe('interface language', () => {
  it.each([
    ['system', ['zh-HK', 'en'], 'zh-TW'],
    ['system', ['zh-Hans-CN'], 'zh-CN'],
    ['system', ['pt-BR', 'de-DE'], 'de'],
    ['system', [], 'en'],
    ['ja', ['fr-FR'], 'ja'],
    ['es', ['de'], 'en'],
    [undefined, ['de'], 'en'],
  ])('%s with %j gives %s', (setting, preferred, expected) => {
    expect(resolveInterfaceLanguage(setting, preferred)).toBe(expected)
  })

  it('falls back to English, then to the key', () => {
    expect(detectSystemLanguage(['xx', 'fr-CA'])).toBe('fr')
    const t = i18n.global.t
    expect(t('chrome.freeSpace', { size: '3 GB' })).toBe('3 GB free')
    // eslint-disable-next-line @intlify/vue-i18n/no-missing-keys -- a key that is missing on purpose
    expect(t('no.such.key')).toBe('no.such.key')
  })
})

// A page starts with English only; each other language is fetched when it is first chosen.
describe('languages fetched on demand', () => {
  async function freshModule() {
    vi.resetModules()
    return import('./index')
  }

  it('switches only once the texts are in, and a later choice wins over an earlier one', async () => {
    const fresh = await freshModule()
    expect(fresh.catalogs.de).toEqual({})
    const german = fresh.applyInterfaceLanguage({ 'core.language': 'de' })
    expect(fresh.i18n.global.locale.value).toBe('en')
    expect(await german).toBe('de')
    expect(fresh.i18n.global.locale.value).toBe('de')
    expect(fresh.i18n.global.t('navigator.loading')).toBe((catalogs.de.navigator as Catalog).loading)
    expect(document.documentElement.lang).toBe('de')

    const french = fresh.applyInterfaceLanguage({ 'core.language': 'fr' })
    const japanese = fresh.applyInterfaceLanguage({ 'core.language': 'ja' })
    await Promise.all([french, japanese])
    expect(fresh.i18n.global.locale.value).toBe('ja')
    expect(fresh.i18n.global.t('navigator.loading')).toBe((catalogs.ja.navigator as Catalog).loading)
    expect(fresh.catalogs.fr.navigator).toEqual(catalogs.fr.navigator)
  })

  it('gives a locale set before its texts came the texts once they come', async () => {
    const fresh = await freshModule()
    fresh.i18n.global.locale.value = 'zh-TW'
    await fresh.loadLanguage('zh-TW')
    await vi.waitFor(() => expect(fresh.i18n.global.t('navigator.loading')).toBe((catalogs['zh-TW'].navigator as Catalog).loading))
  })
})
