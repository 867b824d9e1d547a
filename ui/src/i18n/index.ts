import { createI18n } from 'vue-i18n'
import { isMacPlatform } from '../stores/platformCapabilities'
import keyList from './keys.json'

export type Catalog = { [key: string]: string | Catalog }

export type Lang = 'en' | 'zh-CN' | 'zh-TW' | 'ja' | 'de' | 'fr'
export const LANGS: Lang[] = ['en', 'zh-CN', 'zh-TW', 'ja', 'de', 'fr']

// Each section of a catalog lives in sections/<section>/<lang>.json as { "<section>": { … } }, so that the
// views of one area add their texts without touching anyone else's file; a section shared by several
// areas may add sections/<section>/<lang>.<area>.json, merged into it. Sections are put together in the
// order of the key list.
const sectionFiles = import.meta.glob<Catalog>('./sections/*/*.json', { eager: true, import: 'default' })
const SECTION_ORDER = [...new Set((keyList as string[]).map((k) => k.split('.')[0]))]

function mergeInto(target: Catalog, source: Catalog): void {
  for (const [key, value] of Object.entries(source)) {
    const existing = target[key]
    if (typeof value === 'object' && existing && typeof existing === 'object') mergeInto(existing, value)
    else target[key] = typeof value === 'object' ? structuredClone(value) : value
  }
}

function assemble(lang: Lang): Catalog {
  const found: Catalog = {}
  const files = Object.keys(sectionFiles).sort()
  for (const file of files) {
    const m = /\/sections\/[^/]+\/([^/.]+(?:-[A-Z]+)?)(?:\.[^/]+)?\.json$/.exec(file)
    if (m && m[1] === lang) mergeInto(found, sectionFiles[file])
  }
  const ordered: Catalog = {}
  for (const section of SECTION_ORDER) if (section in found) ordered[section] = found[section]
  for (const section of Object.keys(found)) if (!(section in ordered)) ordered[section] = found[section]
  return ordered
}

export const catalogs = Object.fromEntries(LANGS.map((l) => [l, assemble(l)])) as Record<Lang, Catalog>

// The catalog in use: a copy without the `platform` section; on a mac-like host the texts named under
// `platform.macos` replace the ones they name (they never add keys).
export function buildPlatformCatalog(source: Catalog, mac: boolean): Catalog {
  const copy = structuredClone(source)
  const platform = copy.platform
  delete copy.platform
  const replacements = mac && platform && typeof platform === 'object' ? flatten(platform.macos) : {}
  for (const [key, text] of Object.entries(replacements)) {
    const segments = key.split('.')
    const last = segments.pop() as string
    let node: Catalog | string | undefined = copy
    for (const segment of segments) {
      node = typeof node === 'object' ? node[segment] : undefined
      if (!node || typeof node !== 'object') break
    }
    if (node && typeof node === 'object' && typeof node[last] === 'string') node[last] = text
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

function buildAll(mac: boolean): Record<Lang, Catalog> {
  return Object.fromEntries(LANGS.map((l) => [l, buildPlatformCatalog(catalogs[l], mac)])) as Record<Lang, Catalog>
}

export const i18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  missingWarn: false,
  fallbackWarn: false,
  messages: buildAll(isMacPlatform()),
})

// Called once the host facts are known: the user-agent guess may have been wrong.
export function refreshPlatformCatalogs(): void {
  const built = buildAll(isMacPlatform())
  for (const lang of LANGS) i18n.global.setLocaleMessage(lang, built[lang] as never)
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

export function applyInterfaceLanguage(values: Record<string, unknown> | null | undefined): Lang {
  const lang = resolveInterfaceLanguage(values?.['core.language'])
  i18n.global.locale.value = lang
  document.documentElement.lang = lang
  return lang
}
