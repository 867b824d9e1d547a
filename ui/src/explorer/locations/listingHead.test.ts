import { describe, expect, it } from 'vitest'
import { answerInPageOrder, listingEntryCount, readListingHead } from './listingHead'

// Names that a careless cut at a brace, a comma or a quote would split, and one that holds the counts' key.
const NAMES = ['plain.txt', 'br{ace}s', 'com,ma', 'quo"te', 'back\\slash\\', '"dirCount":1,', ']},{', 'ünï €', 'tab\tnew\nline']

function answerText(n: number): { text: string; entries: unknown[] } {
  const entries = Array.from({ length: n }, (_, i) => ({
    name: `${NAMES[i % NAMES.length]}-${i}`,
    ...(i % 4 === 1 ? { path: `/srv/a b/${i}` } : {}),
    kind: i % 3 ? 'file' : 'dir',
    ...(i % 5 === 2 ? { isLink: true, linkTarget: '/t/{x}' } : {}),
    size: i,
    modifiedMs: i % 7 ? 1700000000000 + i : null,
  }))
  const value = { path: '/srv/"odd" {dir}', entries, dirCount: 7, fileCount: 11 }
  return { text: `{"ok":true,"value":${JSON.stringify(value)}}`, entries }
}

describe('the head of a listing answer', () => {
  it('gives the first entries as the whole parse has them, with the path and counts, at every cut', () => {
    const { text, entries } = answerText(40)
    for (const [count, complete] of [
      [1, false],
      [9, false],
      [39, false],
      [40, true],
      [500, true],
    ] as const) {
      const head = readListingHead(text, count)
      expect(head, `count ${count}`).toEqual({
        listing: { path: '/srv/"odd" {dir}', entries: entries.slice(0, count), dirCount: 7, fileCount: 11 },
        complete,
      })
    }
    expect(readListingHead(answerText(0).text, 5)).toEqual({ listing: { path: '/srv/"odd" {dir}', entries: [], dirCount: 7, fileCount: 11 }, complete: true })
  })

  it('gives nothing for any other answer, so that it is read whole', () => {
    const { text } = answerText(5)
    const cases = [
      '{"ok":false,"error":"denied"}',
      '{"ok":true,"value":null}',
      // another order of the keys, the counts missing or not numbers
      '{"ok":true,"value":{"entries":[],"path":"/a","dirCount":0,"fileCount":0}}',
      '{"ok":true,"value":{"path":"/a","entries":[{"name":"x","kind":"file","size":0,"modifiedMs":null}]}}',
      '{"ok":true,"value":{"path":"/a","entries":[],"dirCount":"0","fileCount":0}}',
      // cut short, or broken inside the entries
      text.slice(0, text.length / 2),
      text.replace('},{', '}{'),
      text.replace('"kind"', '"kind'),
    ]
    for (const c of cases) expect([c, readListingHead(c, 3)]).toEqual([c, null])
  })

  it('gives the count of entries from the counts, and 0 for any other answer', () => {
    expect(listingEntryCount(answerText(40).text)).toBe(18)
    for (const c of ['{"ok":false,"error":"denied"}', answerText(5).text.slice(0, 60)]) expect([c, listingEntryCount(c)]).toEqual([c, 0])
  })
})

describe('whether an answer is in the page order', () => {
  it('holds for plain names in a collation that keeps them in their plain order only', () => {
    const text = (...names: string[]) => JSON.stringify({ ok: true, value: { path: '/a_b', entries: names.map((name) => ({ name, kind: 'file' })) } })
    const base = new Intl.Collator('en', { sensitivity: 'base' })
    const cases: [string, Intl.Collator, boolean][] = [
      [text('Entry-000001.txt', 'a b.C', '0'), base, true],
      [text('plain.txt', 'under_score'), base, false],
      [text('plain.txt', 'é'), base, false],
      [text('plain.txt', 'com,ma'), base, false],
      [text('plain.txt', 'quo"te'), base, false],
      [text('plain.txt'), new Intl.Collator('da', { sensitivity: 'base' }), false],
      [text('plain.txt'), new Intl.Collator('en', { sensitivity: 'base', numeric: true }), false],
    ]
    for (const [answer, collation, expected] of cases) expect([answer, answerInPageOrder(answer, collation)]).toEqual([answer, expected])
  })
})
