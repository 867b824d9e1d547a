import { describe, expect, it } from 'vitest'
import { buildPlatformCatalog, catalogs, detectSystemLanguage, i18n, LANGS, resolveInterfaceLanguage, type Catalog } from '.'
import keyList from './keys.json'

// Each flattened key -> its sorted {placeholders}.
function shape(tree: Catalog, prefix = ''): Record<string, string[]> {
  const out: Record<string, string[]> = {}
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') out[path] = [...value.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()
    else Object.assign(out, shape(value, path))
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

  it('swaps in the mac-like texts only on such a host and never exposes the platform section', () => {
    const source: Catalog = {
      platform: { macos: { chrome: { commandsShortcut: '⌘', nothing: 'x' }, absent: { key: 'y' } } },
      chrome: { commandsShortcut: 'Ctrl' },
    }
    expect(buildPlatformCatalog(source, true)).toEqual({ chrome: { commandsShortcut: '⌘' } })
    expect(buildPlatformCatalog(source, false)).toEqual({ chrome: { commandsShortcut: 'Ctrl' } })
    expect(source.platform).toBeDefined()
    expect(i18n.global.te('platform.macos.chrome.commandsShortcut', 'en')).toBe(false)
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
