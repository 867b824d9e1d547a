// Matching rules shared by every palette source: a subsequence score that favours early, consecutive and
// prefix matches, a plain or fuzzy match test, and ranking by that score.
import { comparePageText } from '../i18n/pageLocale'

export function paletteFuzzyScore(query: string, text: string): number | null {
  const q = query.trim().toLowerCase()
  if (!q) return 0
  const s = text.toLowerCase()
  let cursor = 0
  let score = 0
  let run = 0
  let first = -1
  // Positions count UTF-16 code units, the same units indexOf uses.
  for (let i = 0; i < q.length; i++) {
    const p = s.indexOf(q[i], cursor)
    if (p < 0) return null
    if (first === -1) first = p
    if (p === cursor) {
      run += 1
      score += 8 + 2 * run
    } else {
      run = 0
      score += 2
    }
    score += Math.max(0, 24 - p)
    cursor = p + 1
  }
  if (s.startsWith(q)) score += 40
  if (s.includes(q)) score += 20
  return score - first
}

export function paletteFuzzyMatch(text: string, query: string, fuzzy: boolean): boolean {
  const q = query.trim()
  if (!q) return false
  if (fuzzy) return paletteFuzzyScore(q, text) !== null
  return text.toLowerCase().includes(q.toLowerCase())
}

export function rankByFuzzyScore<T>(list: readonly T[], textOf: (entry: T) => string, query: string): T[] {
  const q = query.trim()
  if (!q) return []
  const scored: { entry: T; text: string; score: number }[] = []
  for (const entry of list) {
    const text = textOf(entry)
    const score = paletteFuzzyScore(q, text)
    if (score !== null) scored.push({ entry, text, score })
  }
  scored.sort((a, b) => b.score - a.score || comparePageText(a.text, b.text))
  return scored.map((x) => x.entry)
}

// The global search takes "*" as a wildcard: the query's letters and digits in order, anything between.
export function toFuzzyFilePattern(query: string): string {
  const kept = Array.from(query).filter((ch) => /[\p{L}\p{N}]/u.test(ch))
  return kept.length === 0 ? query : `*${kept.join('*')}*`
}
