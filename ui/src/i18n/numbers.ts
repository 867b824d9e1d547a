// Numbers in a language's own form: digit groups and the decimal mark come from Intl ("100,000" in
// English, "100.000" in German, "100 000" in French).
const formats = new Map<string, Intl.NumberFormat>()

export function formatNumber(value: number, locale: string, fractionDigits: number | null = null): string {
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
