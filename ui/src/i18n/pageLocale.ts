// Collation and date forms follow the interface language, never the process locale: a window started
// under LANG=C would otherwise sort names by code point (capitals first) and show dates in US form.
import { i18n } from './index'

export const pageLocale = (): string => i18n.global.locale.value

const collators = new Map<string, Intl.Collator>()

// `base` ignores case and accents (names in lists); `variant` orders like String.localeCompare.
export function pageCollator(sensitivity: 'base' | 'variant' = 'base'): Intl.Collator {
  const key = `${pageLocale()}|${sensitivity}`
  let collator = collators.get(key)
  if (!collator) collators.set(key, (collator = new Intl.Collator(pageLocale(), { sensitivity })))
  return collator
}

export const comparePageText = (a: string, b: string): number => pageCollator('variant').compare(a, b)

const dateFormats = new Map<string, Intl.DateTimeFormat>()

export function pageDateTimeFormat(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${pageLocale()}|${JSON.stringify(options)}`
  let format = dateFormats.get(key)
  if (!format) dateFormats.set(key, (format = new Intl.DateTimeFormat(pageLocale(), options)))
  return format
}
