// Byte sizes as every part of the page shows them: binary units named as such (1 KiB = 1024 bytes), one
// decimal for KiB and MiB and two for GiB, the number in the interface language's form and the unit as
// its catalog writes it ("1,5 Kio" in French).
import { i18n } from './index'
import { formatNumber } from './numbers'
import { pageLocale } from './pageLocale'

const KIB = 1024
const UNITS = [
  { key: 'common.sizeBytes', limit: KIB, divisor: 1, digits: 0 },
  { key: 'common.sizeKiB', limit: KIB ** 2, divisor: KIB, digits: 1 },
  { key: 'common.sizeMiB', limit: KIB ** 3, divisor: KIB ** 2, digits: 1 },
  { key: 'common.sizeGiB', limit: Infinity, divisor: KIB ** 3, digits: 2 },
] as const

// A list writes the sizes of every row it renders on each scroll step, twice (the column and the tooltip),
// and a translation costs far more than a lookup: the texts are kept by size for as long as the language
// and its catalog (or the English one it falls back to) stay the same objects.
const MEMO_LIMIT = 4096
const memo = new Map<number, string>()
let memoLocale = ''
let memoCatalog: unknown = null
let memoFallback: unknown = null

function memoFor(locale: string): Map<number, string> {
  const messages = i18n.global.messages.value as Record<string, unknown>
  const catalog = messages[locale]
  const fallback = messages.en
  if (locale !== memoLocale || catalog !== memoCatalog || fallback !== memoFallback || memo.size >= MEMO_LIMIT) {
    memo.clear()
    memoLocale = locale
    memoCatalog = catalog
    memoFallback = fallback
  }
  return memo
}

// Anything that is not a size of zero or more bytes reads as 0 B.
export function formatBytes(value: unknown): string {
  const bytes = typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0
  const locale = pageLocale()
  const texts = memoFor(locale)
  let text = texts.get(bytes)
  if (text === undefined) {
    const unit = UNITS.find((u) => bytes < u.limit) ?? UNITS[UNITS.length - 1]
    const amount = unit.divisor === 1 ? Math.round(bytes) : bytes / unit.divisor
    text = i18n.global.t(unit.key, { value: formatNumber(amount, locale, unit.digits) })
    texts.set(bytes, text)
  }
  return text
}
