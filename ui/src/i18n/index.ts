import { toRaw, watch } from 'vue'
import { createI18n } from 'vue-i18n'
import { setPageWords } from '../ipc/backendText'
import { catalogHost, type CatalogHost } from '../platform/platformCapabilities'
import keyList from './keys.json'
import { formatNumber } from './numbers'

export type Catalog = { [key: string]: string | Catalog }

export type Lang = 'en' | 'zh-CN' | 'zh-TW' | 'ja' | 'de' | 'fr'
export const LANGS: Lang[] = ['en', 'zh-CN', 'zh-TW', 'ja', 'de', 'fr']

// Each section of a catalog lives in sections/<section>/<lang>.json as { "<section>": { … } }, so that the
// views of one area add their texts without touching anyone else's file; a section shared by several
// areas may add sections/<section>/<lang>.<area>.json, merged into it. Sections are put together in the
// order of the key list.
// The files come in as text and are parsed when their language is first needed. English (the fallback) is
// part of the page's script; each other language is a script of its own (vite.config.ts), fetched when it
// is first chosen, so the page's start reads one language instead of six.
const englishFiles = import.meta.glob<string>(['./sections/*/en.json', './sections/*/en.*.json'], { eager: true, query: '?raw', import: 'default' })
const otherFiles = import.meta.glob<string>(['./sections/*/*.json', '!./sections/*/en.json', '!./sections/*/en.*.json'], { query: '?raw', import: 'default' })
const sectionFiles: Record<string, string> = { ...englishFiles }
const SECTION_ORDER = sectionsOf(keyList as string[])

// The sections of the key list in the order they first appear (a plain loop: it runs over some 2,000 keys
// at the page's start).
function sectionsOf(keys: string[]): string[] {
  const seen = new Set<string>()
  let last = ''
  for (const key of keys) {
    const dot = key.indexOf('.')
    const section = dot < 0 ? key : key.slice(0, dot)
    if (section === last) continue
    last = section
    seen.add(section)
  }
  return [...seen]
}

function languageOfFile(file: string): string | null {
  const m = /\/sections\/[^/]+\/([^/.]+(?:-[A-Z]+)?)(?:\.[^/]+)?\.json$/.exec(file)
  return m ? m[1] : null
}

function mergeInto(target: Catalog, source: Catalog): void {
  for (const [key, value] of Object.entries(source)) {
    const existing = target[key]
    if (typeof value === 'object' && existing && typeof existing === 'object') mergeInto(existing, value)
    else target[key] = value // the source is a freshly parsed file, so its objects can be taken as they are
  }
}

function assemble(lang: Lang): Catalog {
  const found: Catalog = {}
  const files = Object.keys(sectionFiles).sort()
  for (const file of files) if (languageOfFile(file) === lang) mergeInto(found, JSON.parse(sectionFiles[file]) as Catalog)
  const ordered: Catalog = {}
  for (const section of SECTION_ORDER) if (section in found) ordered[section] = found[section]
  for (const section of Object.keys(found)) if (!(section in ordered)) ordered[section] = found[section]
  return ordered
}

// A language's texts, fetched once; English is always there.
const fetched = new Set<Lang>(['en'])
const fetching: Partial<Record<Lang, Promise<void>>> = {}
export function loadLanguage(lang: Lang): Promise<void> {
  if (fetched.has(lang)) return Promise.resolve()
  fetching[lang] ??= Promise.all(
    Object.keys(otherFiles)
      .filter((file) => languageOfFile(file) === lang)
      .map(async (file) => [file, await otherFiles[file]()] as const),
  ).then(
    (texts) => {
      for (const [file, text] of texts) sectionFiles[file] = text
      fetched.add(lang)
    },
    (error: unknown) => {
      delete fetching[lang] // the next choice of the language asks again
      throw error
    },
  )
  return fetching[lang]
}

export function loadAllLanguages(): Promise<void> {
  return Promise.all(LANGS.map(loadLanguage)).then(() => {})
}

// Each language's catalog is put together the first time it is read, once its texts are in (a language not
// yet fetched reads as an empty catalog, which the page never shows: the locale changes only once they are).
const assembled: Partial<Record<Lang, Catalog>> = {}
export const catalogs = {} as Record<Lang, Catalog>
for (const lang of LANGS)
  Object.defineProperty(catalogs, lang, {
    enumerable: true,
    get: () => (fetched.has(lang) ? (assembled[lang] ??= assemble(lang)) : {}),
  })

// The catalog in use: the source without the `platform` section; on a mac-like host the texts named under
// `platform.macos` replace the ones they name, on Linux those under `platform.linux` (the texts that would
// send the user to a Windows facility). Replacements never add keys. Only the objects on the way to a
// replaced text are copied; the rest is shared with the source, which neither side changes.
export function buildPlatformCatalog(source: Catalog, host: CatalogHost): Catalog {
  const copy: Catalog = { ...source }
  const platform = copy.platform
  delete copy.platform
  const replacements = host && platform && typeof platform === 'object' ? flatten(platform[host]) : {}
  const copied = new Set<Catalog>([copy])
  for (const [key, text] of Object.entries(replacements)) {
    const segments = key.split('.')
    const last = segments.pop() as string
    let node: Catalog | string | undefined = copy
    for (const segment of segments) node = node && typeof node === 'object' ? node[segment] : undefined
    if (!node || typeof node !== 'object' || typeof node[last] !== 'string') continue
    let parent = copy
    for (const segment of segments) {
      let child = parent[segment] as Catalog
      if (!copied.has(child)) {
        child = { ...child }
        copied.add(child)
        parent[segment] = child
      }
      parent = child
    }
    parent[last] = text
  }
  return copy
}

function flatten(tree: Catalog | string | undefined, prefix = ''): Record<string, string> {
  const out: Record<string, string> = {}
  if (!tree || typeof tree !== 'object') return out
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') out[path] = value
    else Object.assign(out, flatten(value, path))
  }
  return out
}

let builtFor = catalogHost()
const loaded = new Set<Lang>(['en'])

// The parameters of the catalogs that carry a count. A number given for one of them is written in the
// interface language's form ("100,000 items", "100.000 Elemente"); the plural form is still chosen by the
// number. Other numbers (a process id, a port) are written as they are.
const COUNT_PARAMETERS = new Set([
  'added',
  'compatible',
  'count',
  'crashed',
  'current',
  'depth',
  'dirs',
  'discovered',
  'enabled',
  'files',
  'installed',
  'limit',
  'members',
  'n',
  'packs',
  'shown',
  'skipped',
  'total',
  'visited',
  'written',
])

export const i18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  missingWarn: false,
  fallbackWarn: false,
  // The other languages are added as they become the locale (ensureLanguage).
  messages: { en: buildPlatformCatalog(catalogs.en, builtFor) } as Record<Lang, Catalog>,
})

type NamedValues = Record<string, unknown>
const isNamed = (v: unknown): v is NamedValues => typeof v === 'object' && v !== null && !Array.isArray(v)

// The arguments that follow a key, with the counts among the named values written out. The number that
// chooses the plural form goes along: the one given for it, else the count.
function withCountsInLanguage(args: unknown[]): unknown[] {
  const [values, choice, ...rest] = args
  if (typeof values === 'number' && args.length === 1) return withCountsInLanguage([{ count: values }, values])
  if (!isNamed(values)) return args
  const locale = i18n.global.locale.value
  const counts = Object.keys(values).filter((k) => COUNT_PARAMETERS.has(k) && typeof values[k] === 'number' && Number.isFinite(values[k]))
  if (!counts.length) return args
  const named: NamedValues = { ...values }
  for (const key of counts) named[key] = formatNumber(values[key] as number, locale)
  const plural = [values.count, values.n].find((v) => typeof v === 'number')
  if (typeof choice === 'number' || plural === undefined) return [named, ...args.slice(1)]
  if (choice === undefined) return [named, plural]
  if (typeof choice === 'string') return [named, { default: choice, plural }, ...rest]
  return [named, isNamed(choice) && !('plural' in choice) ? { ...choice, plural } : choice, ...rest]
}

// A text with none of the message syntax's characters (placeholders, linked texts, plural forms, escapes)
// reads as it is written, whatever values and count come with it.
const PLAIN_TEXT = /^[^{}@|\\\r\n\u2028\u2029]+$/
const PLAIN_KEY = /^[\w-]+(?:\.[\w-]+)*$/

function plainText(messages: unknown, key: string): string | undefined {
  let node = messages
  for (const segment of key.split('.')) {
    if (!node || typeof node !== 'object') return undefined
    node = (node as Catalog)[segment]
  }
  return typeof node === 'string' && PLAIN_TEXT.test(node) ? node : undefined
}

// Arguments that only give values, a count or a default text, never another locale or other options.
const onlyValues = (args: unknown[]) =>
  args.length <= 2 &&
  (args[0] === undefined || typeof args[0] === 'number' || typeof args[0] === 'string' || isNamed(args[0])) &&
  (args[1] === undefined || typeof args[1] === 'number' || typeof args[1] === 'string')

// Every text of the page is looked up through this one function, components' `t` included. Most texts of
// a view are plain: those are read from the locale's catalog directly, through the page's reactive state
// (so a view shows a new language or catalog as before); only the others go through the message
// formatter, whose parser and evaluator are the dearer part of the first view's lookups in the web view.
const translate = i18n.global.t as (key: unknown, ...args: unknown[]) => string
const localeMessages = i18n.global.messages as unknown as { value: Record<string, unknown> }
i18n.global.t = ((key: unknown, ...args: unknown[]) => {
  if (typeof key === 'string' && PLAIN_KEY.test(key) && onlyValues(args)) {
    const text = plainText(toRaw(localeMessages.value[i18n.global.locale.value]), key)
    if (text !== undefined) return text
  }
  return translate(key, ...withCountsInLanguage(args))
}) as typeof i18n.global.t

// The back end's texts are said in the page's words (ipc/backendText).
setPageWords({ t: (key, named) => (named ? i18n.global.t(key, named) : i18n.global.t(key)) })

// A language's messages are given to the page as soon as it becomes the locale, before anything renders
// in it; a locale set before its texts were fetched gets them when they come.
function ensureLanguage(lang: string): void {
  if (!(LANGS as string[]).includes(lang) || loaded.has(lang as Lang)) return
  if (!fetched.has(lang as Lang)) {
    loadLanguage(lang as Lang).then(
      () => ensureLanguage(lang),
      () => {},
    )
    return
  }
  loaded.add(lang as Lang)
  i18n.global.setLocaleMessage(lang, buildPlatformCatalog(catalogs[lang as Lang], builtFor) as never)
}
watch(i18n.global.locale, ensureLanguage, { flush: 'sync' })

// Called once the host facts are known: the user-agent guess may have been wrong.
export function refreshPlatformCatalogs(): void {
  const host = catalogHost()
  if (host === builtFor) return
  builtFor = host
  for (const lang of loaded) i18n.global.setLocaleMessage(lang, buildPlatformCatalog(catalogs[lang], host) as never)
}

export function detectSystemLanguage(preferred: readonly string[]): Lang {
  for (const tag of preferred) {
    const lower = tag.toLowerCase()
    if (lower.startsWith('zh')) return /tw|hk|mo|hant/.test(lower) ? 'zh-TW' : 'zh-CN'
    for (const base of ['ja', 'de', 'fr', 'en'] as const) if (lower.startsWith(base)) return base
  }
  return 'en'
}

function webViewLanguages(): string[] {
  if (typeof navigator === 'undefined') return []
  if (navigator.languages && navigator.languages.length > 0) return [...navigator.languages]
  return navigator.language ? [navigator.language] : []
}

// "system" follows the web view; one of the six codes is taken as it is; anything else is English.
export function resolveInterfaceLanguage(setting: unknown, preferred: readonly string[] = webViewLanguages()): Lang {
  if (setting === 'system') return detectSystemLanguage(preferred)
  if (typeof setting === 'string' && (LANGS as string[]).includes(setting)) return setting as Lang
  return 'en'
}

// The locale changes once the language's texts are in, so nothing shows in English meanwhile; when they
// cannot be fetched the page stays in the language it has. Of two quick changes the later one wins.
let languageAsked = 0
export async function applyInterfaceLanguage(values: Record<string, unknown> | null | undefined): Promise<Lang> {
  const lang = resolveInterfaceLanguage(values?.['core.language'])
  const asked = ++languageAsked
  try {
    await loadLanguage(lang)
  } catch (e) {
    console.error(`[QFD_i18n] the ${lang} texts could not be loaded`, e)
    return i18n.global.locale.value as Lang
  }
  if (asked !== languageAsked) return i18n.global.locale.value as Lang // a later change is under way
  i18n.global.locale.value = lang
  document.documentElement.lang = lang
  return lang
}
