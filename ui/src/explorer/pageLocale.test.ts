import { afterEach, describe, expect, it } from 'vitest'
import { formatDate } from './list/rows'
import { formatDateTime } from './panes/paneFacts'
import { sortEntries } from './viewState/sorting'
import { i18n } from '../i18n/index'

afterEach(() => {
  i18n.global.locale.value = 'en'
})

const at = new Date(2026, 11, 17, 19, 30).getTime()
const file = (name: string) => ({ name, path: `/d/${name}`, kind: 'file', size: 0, modifiedMs: at })

describe('page locale', () => {
  it.each([
    ['de', /^17\.12\.26, 19:30$/],
    ['fr', /^17\/12\/2026 19:30$/],
    ['ja', /^2026\/12\/17 19:30$/],
    ['en', /^12\/17\/26, 7:30\sPM$/],
  ] as const)('shows dates of the list in the %s form', (lang, form) => {
    i18n.global.locale.value = lang
    expect(formatDate(at)).toMatch(form)
    expect(formatDateTime(at)).toContain(lang === 'en' ? '12/17/2026' : lang === 'ja' ? '2026/12/17' : lang === 'de' ? '17.12.2026' : '17/12/2026')
  })

  it('sorts names in the interface language, whatever case and accents, and again when it changes', () => {
    const entries = ['Zebra.txt', 'apfel.txt', 'Banane.txt', 'äther.txt', 'Ölfass.txt', 'citrus.txt'].map(file)
    i18n.global.locale.value = 'de'
    expect(sortEntries(entries, 'name', 'asc').map((e) => e.name)).toEqual(['apfel.txt', 'äther.txt', 'Banane.txt', 'citrus.txt', 'Ölfass.txt', 'Zebra.txt'])
    i18n.global.locale.value = 'ja'
    expect(sortEntries(entries, 'name', 'asc')[0].name).toBe('apfel.txt')
  })
})
