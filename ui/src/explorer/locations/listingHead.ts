// The first entries of a large folder listing, read from the answer's text without parsing all of it: a
// folder of a hundred thousand entries is 7 MiB of JSON, and its first screenful of rows can be shown
// before that text is parsed. The answer's form is {"ok":true,"value":{"path":…,"entries":[…],
// "dirCount":…,"fileCount":…}}; any other form gives null, and the answer is then read whole as usual.
import type { NavListing } from '../../ipc/navigator'

const PREFIX = '{"ok":true,"value":{"path":'
const QUOTE = 0x22
const BACKSLASH = 0x5c
const OPEN = 0x7b
const CLOSE = 0x7d
const OPEN_ARRAY = 0x5b
const CLOSE_ARRAY = 0x5d
const COMMA = 0x2c

// The index after the JSON string that starts at `at`, or -1.
function stringEnd(text: string, at: number): number {
  if (text.charCodeAt(at) !== QUOTE) return -1
  for (let i = at + 1; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c === BACKSLASH) i++
    else if (c === QUOTE) return i + 1
  }
  return -1
}

// The index after the JSON object that starts at `at`, or -1.
function objectEnd(text: string, at: number): number {
  if (text.charCodeAt(at) !== OPEN) return -1
  let depth = 0
  for (let i = at; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c === QUOTE) {
      i = stringEnd(text, i) - 1
      if (i < 0) return -1
    } else if (c === OPEN || c === OPEN_ARRAY) depth++
    else if (c === CLOSE || c === CLOSE_ARRAY) {
      if (--depth === 0) return c === CLOSE ? i + 1 : -1
    }
  }
  return -1
}

function parseOr<T>(text: string, fallback: T): T {
  try {
    return JSON.parse(text) as T
  } catch {
    return fallback
  }
}

// The answer's path, its first `count` entries and its counts; `complete` says the entries are all it has.
export interface ListingHead {
  listing: NavListing
  complete: boolean
}

// The counts of an answer of that form, and where they stand in its text. They follow the entries at the end
// of the text. No string of the answer can hold `"dirCount":` (a quote inside a string is always escaped),
// so the last one is the listing's own.
function readCounts(text: string): { dirCount: number; fileCount: number; at: number } | null {
  const at = text.lastIndexOf('"dirCount":')
  if (at < 0 || !text.endsWith('}}') || text.charCodeAt(at - 1) !== COMMA || text.charCodeAt(at - 2) !== CLOSE_ARRAY) return null
  const counts = parseOr<{ dirCount?: unknown; fileCount?: unknown } | null>('{' + text.slice(at, -1), null)
  if (!counts || typeof counts.dirCount !== 'number' || typeof counts.fileCount !== 'number') return null
  return { dirCount: counts.dirCount, fileCount: counts.fileCount, at }
}

// The number of entries of a listing's answer text, read from its counts (0 for any other text).
export function listingEntryCount(text: string): number {
  if (!text.startsWith(PREFIX)) return 0
  const counts = readCounts(text)
  return counts ? counts.dirCount + counts.fileCount : 0
}

export function readListingHead(text: string, count: number): ListingHead | null {
  if (!text.startsWith(PREFIX)) return null
  const pathEnd = stringEnd(text, PREFIX.length)
  if (pathEnd < 0) return null
  const path = parseOr<unknown>(text.slice(PREFIX.length, pathEnd), null)
  if (typeof path !== 'string' || !text.startsWith(',"entries":[', pathEnd)) return null
  const counts = readCounts(text)
  if (!counts) return null
  const countsAt = counts.at
  // The entries: objects separated by commas, cut after the `count`-th.
  const first = pathEnd + ',"entries":['.length
  const last = countsAt - 2
  let at = first
  let taken = 0
  if (at < last) {
    for (;;) {
      const end = objectEnd(text, at)
      if (end < 0 || end > last) return null
      taken++
      at = end
      if (at === last || taken === count) break
      if (text.charCodeAt(at) !== COMMA) return null
      at++
    }
  }
  const entries = parseOr<unknown>('[' + text.slice(first, at) + ']', null)
  if (!Array.isArray(entries)) return null
  return { listing: { path, entries, dirCount: counts.dirCount, fileCount: counts.fileCount }, complete: at === last }
}

// Whether the answer's order of names (letters folded, then by character code) is the page's order of them
// for every entry, so that the first entries of the answer are the first rows of the whole list. That holds
// for names of ASCII letters, digits, spaces, "-" and "." compared in the collation of a language that
// keeps those in their plain order; an underscore, other punctuation or an accented letter can sort
// elsewhere in the page than in the answer, and such a listing is shown once it is read whole.
const PLAIN_ORDER_LANGUAGES = new Set([
  'en',
  'de',
  'fr',
  'it',
  'pt',
  'nl',
  'es',
  'ca',
  'pl',
  'ro',
  'id',
  'ms',
  'ja',
  'zh',
  'ko',
  'ru',
  'uk',
  'bg',
  'el',
  'he',
  'ar',
  'hi',
])
const NAME_NOT_PLAIN = /"name":"[A-Za-z0-9 .-]*[^A-Za-z0-9 .\-"]/

export function answerInPageOrder(text: string, collation: Intl.Collator): boolean {
  const options = collation.resolvedOptions()
  if (!PLAIN_ORDER_LANGUAGES.has(options.locale.split('-')[0]) || options.numeric || options.ignorePunctuation || options.collation !== 'default') return false
  return !NAME_NOT_PLAIN.test(text)
}
