// Numbers in a language's own form: digit groups and the decimal mark come from Intl ("100,000" in
// English, "100.000" in German, "100 000" in French).
const formats = new Map<string, Intl.NumberFormat>()

// The interface languages write a whole number under 1,000 in plain Latin digits, as String gives it; such
// counts (most of those of a view) need no number format, whose first one costs the page's start some 10 ms.
const PLAIN_BELOW_1000 = new Set(['en', 'zh-CN', 'zh-TW', 'ja', 'de', 'fr'])

export function formatNumber(value: number, locale: string, fractionDigits: number | null = null): string {
  if (fractionDigits === null && Number.isInteger(value) && value < 1000 && (value > 0 || Object.is(value, 0)) && PLAIN_BELOW_1000.has(locale))
    return String(value)
  const key = `${locale}|${fractionDigits ?? ''}`
  let format = formats.get(key)
  if (!format) {
    const digits = fractionDigits === null ? {} : { minimumFractionDigits: fractionDigits, maximumFractionDigits: fractionDigits }
    try {
      format = new Intl.NumberFormat(locale, digits)
    } catch {
      format = new Intl.NumberFormat('en', digits)
    }
    formats.set(key, format)
  }
  return format.format(value)
}
