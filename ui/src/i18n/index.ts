import { createI18n } from 'vue-i18n'
import de from './de.json'
import en from './en.json'
import fr from './fr.json'
import ja from './ja.json'
import zhCN from './zh-CN.json'
import zhTW from './zh-TW.json'

export const catalogs = { en, 'zh-CN': zhCN, 'zh-TW': zhTW, ja, de, fr } as const
export type Lang = keyof typeof catalogs
export const LANGS = Object.keys(catalogs) as Lang[]

export const i18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  messages: catalogs,
})

// "system" (or anything we do not carry) follows the web view's preferred languages, then English.
export function resolveLanguage(setting: string, preferred: readonly string[]): Lang {
  if ((LANGS as string[]).includes(setting)) return setting as Lang
  for (const tag of preferred) {
    const lower = tag.toLowerCase()
    if (lower.startsWith('zh')) return /tw|hk|mo|hant/.test(lower) ? 'zh-TW' : 'zh-CN'
    const base = lower.split('-')[0]
    const hit = LANGS.find((l) => l === base)
    if (hit) return hit
  }
  return 'en'
}

export function applyInterfaceLanguage(setting: string): void {
  const preferred = typeof navigator !== 'undefined' ? navigator.languages ?? [navigator.language] : []
  const lang = resolveLanguage(setting, preferred)
  i18n.global.locale.value = lang
  document.documentElement.lang = lang
}
