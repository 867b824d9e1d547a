import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h } from 'vue'
import { useI18n } from 'vue-i18n'
import { i18n, LANGS, type Lang } from '.'
import { formatBytes } from './byteSizes'
import { formatNumber } from './numbers'

const inLanguage = <T>(lang: Lang, run: () => T): T => {
  i18n.global.locale.value = lang
  return run()
}

describe('number forms', () => {
  afterEach(() => {
    i18n.global.locale.value = 'en'
  })

  // Small whole numbers skip the number format: they must read as it writes them, in every language.
  it.each(LANGS)('%s: writes every number as its number format does', (lang) => {
    const format = new Intl.NumberFormat(lang)
    const numbers = [...Array.from({ length: 1100 }, (_, i) => i), -0, -1, -999, 0.5, 999.5, 1234, 10 ** 6, NaN, Infinity]
    expect(numbers.filter((n) => formatNumber(n, lang) !== format.format(n))).toEqual([])
    expect(formatNumber(5, 'ar-EG')).toBe(new Intl.NumberFormat('ar-EG').format(5))
  })

  // A gibibyte is not "1.00 GB": the units say they are binary, and the digits follow the language.
  it.each([
    ['en', [0, 1023, 1536, 5.25 * 1024 ** 2, 1024 ** 3, 1500 * 1024 ** 3], ['0 B', '1,023 B', '1.5 KiB', '5.3 MiB', '1.00 GiB', '1,500.00 GiB']],
    ['de', [1023, 1536, 1024 ** 3], ['1.023 B', '1,5 KiB', '1,00 GiB']],
    ['fr', [1023, 1536, 1024 ** 3], ['1 023 o', '1,5 Kio', '1,00 Gio']],
    ['ja', [1536, 1024 ** 3], ['1.5 KiB', '1.00 GiB']],
  ] as const)('writes sizes in %s', (lang, sizes, texts) => {
    // Intl's group mark in French is a narrow no-break space; the unit follows a no-break space.
    const plain = (s: string) => s.replace(/[\u00a0\u202f]/g, ' ')
    expect(inLanguage(lang, () => sizes.map((n) => plain(formatBytes(n))))).toEqual(texts)
  })

  // The size groups' names use the units the sizes beside them are written in.
  it.each(['en', 'de', 'fr', 'ja', 'zh-CN', 'zh-TW'] as const)('names the size groups in the units of the sizes in %s', (lang) => {
    const unit = (s: string) => s.split('\u00a0').pop()
    inLanguage(lang, () => {
      expect(i18n.global.t('navigator.groupSizeEmpty')).toContain(formatBytes(0))
      expect(i18n.global.t('navigator.groupSizeSmall')).toContain(`16\u00a0${unit(formatBytes(16 * 1024))}`)
      expect(i18n.global.t('navigator.groupSizeSmall')).toContain(`1\u00a0${unit(formatBytes(1024 ** 2))}`)
      expect(i18n.global.t('navigator.groupSizeHuge')).toContain(`1\u00a0${unit(formatBytes(1024 ** 3))}`)
    })
  })

  it('reads anything that is not a size as 0 B', () => {
    expect([-1, NaN, Infinity, '12', null].map((v) => formatBytes(v))).toEqual(Array(5).fill('0\u00a0B'))
  })

  // The count's digits are grouped as the language groups them, and the form is still chosen by it.
  it.each([
    ['en', 'navigator.nItems', 100000, '100,000 items'],
    ['en', 'navigator.nItems', 1, '1 item'],
    ['de', 'navigator.nItems', 100000, '100.000 Elemente'],
    ['fr', 'chrome.fileCount', 2000, '2 000 fichiers'],
    ['ja', 'navigator.drillTruncated', 20000, '最初の 20,000 個の項目を表示しています。'],
  ] as const)('%s %s with %i reads "%s"', (lang, key, count, text) => {
    expect(inLanguage(lang, () => i18n.global.t(key, { count }, count).replace(/\u202f/g, ' '))).toBe(text)
  })

  // "1 levels" no more: a depth chooses its form as a count does.
  it.each([
    ['en', 1, '1 level'],
    ['en', 3, '3 levels'],
    ['de', 1, '1 Ebene'],
    ['fr', 1, '1 niveau'],
    ['fr', 2, '2 niveaux'],
    ['ja', 2, '2 階層'],
  ] as const)('%s drill depth %i reads "%s"', (lang, depth, text) => {
    expect(inLanguage(lang, () => i18n.global.t('chrome.drillDepth', { depth }, depth))).toBe(text)
  })

  it("gives components' own t the same forms", () => {
    const Counted = defineComponent(() => {
      const { t } = useI18n()
      return () => h('span', t('chrome.fileCount', { count: 12345 }))
    })
    expect(mount(Counted, { global: { plugins: [i18n] } }).text()).toBe('12,345 files')
  })

  it('groups the other counts of a text too, and leaves other numbers alone', () => {
    expect(i18n.global.t('navigator.drillTruncatedBudget', { count: 2000, visited: 20000 })).toBe('Showing 2,000 items after reading 20,000 entries.')
    expect(i18n.global.t('guide.driveCapacity', { free: 12345, total: '1 GiB' })).toBe('12345 free of 1 GiB')
  })
})
