// Groups of the sorted entries by name initial, size bucket, date bucket or type.
import { baseCollator, type Direction } from './sorting'
import { extensionOf, isDir, typeKeyOf, type ViewEntry } from './types'

export type GroupBy = 'none' | 'name' | 'size' | 'modified' | 'type'

export interface EntryGroup<T extends ViewEntry = ViewEntry> {
  key: string
  label: string
  rank: number
  last: boolean
  entries: T[]
}

type Translate = (key: string, params?: Record<string, unknown>) => string

// The type text of an entry: the list's Type column, and the details and properties panes, say the same.
export function typeLabel(e: Pick<ViewEntry, 'name' | 'kind'>, t: Translate): string {
  if (isDir(e)) return t('navigator.typeFolder')
  const link = e as { linkBroken?: boolean; linkTargetError?: string | null }
  if (link.linkBroken) return t(link.linkTargetError === 'LINK_TARGET_LOOP' ? 'navigator.typeLinkLoop' : 'navigator.typeBrokenLink')
  const ext = extensionOf(e.name)
  if (ext === 'lnk') return t('navigator.typeShortcut')
  if (ext) return t('navigator.typeFileExt', { ext: ext.toUpperCase() })
  return t('navigator.typeFile')
}

const PINYIN_BOUNDARIES = [...'啊芭擦搭蛾发噶哈击喀垃妈拿哦啪期然撒塌挖希压匝']
const PINYIN_LETTERS = [...'ABCDEFGHJKLMNOPQRSTWXYZ']
let zhCollator: Intl.Collator | null = null

function pinyinInitial(ch: string): string | null {
  zhCollator ??= new Intl.Collator('zh-CN')
  if (zhCollator.compare(ch, PINYIN_BOUNDARIES[0]) < 0) return null
  let lo = 0
  let hi = PINYIN_BOUNDARIES.length - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1
    if (zhCollator.compare(ch, PINYIN_BOUNDARIES[mid]) >= 0) lo = mid
    else hi = mid - 1
  }
  return PINYIN_LETTERS[lo]
}

export function nameGroupKey(name: string): string {
  const first = [...name.trimStart()][0]
  if (!first) return '#'
  if (/^[A-Za-z]$/.test(first)) return first.toUpperCase()
  const cp = first.codePointAt(0)!
  if (cp >= 0x4e00 && cp <= 0x9fff) return pinyinInitial(first) ?? '#'
  return '#'
}

const SIZE_RANK: Record<string, number> = { empty: 0, tiny: 1, small: 2, medium: 3, large: 4, huge: 5, unspecified: 6 }
const DATE_RANK: Record<string, number> = { earlier: 0, lastWeek: 1, thisWeek: 2, yesterday: 3, today: 4, unknown: 5 }
const cap = (s: string) => s[0].toUpperCase() + s.slice(1)

export function sizeBucket(e: ViewEntry): string {
  if (isDir(e)) return 'unspecified'
  const s = e.size
  if (s <= 0) return 'empty'
  if (s < 16 * 1024) return 'tiny'
  if (s < 1024 * 1024) return 'small'
  if (s < 128 * 1024 * 1024) return 'medium'
  if (s < 1024 * 1024 * 1024) return 'large'
  return 'huge'
}

export function dateBucket(modifiedMs: number | null, now: Date): string {
  if (modifiedMs == null || !Number.isFinite(modifiedMs)) return 'unknown'
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime()
  if (modifiedMs >= today) return 'today'
  if (modifiedMs >= today - 86_400_000) return 'yesterday'
  const weekday = (now.getDay() + 6) % 7 // Monday = 0
  const weekStart = new Date(now.getFullYear(), now.getMonth(), now.getDate() - weekday).getTime()
  if (modifiedMs >= weekStart) return 'thisWeek'
  if (modifiedMs >= weekStart - 7 * 86_400_000) return 'lastWeek'
  return 'earlier'
}

export function groupEntries<T extends ViewEntry>(
  sorted: readonly T[],
  by: GroupBy,
  direction: Direction,
  t: Translate,
  now: Date = new Date(),
): EntryGroup<T>[] {
  if (by === 'none') return []
  const groups = new Map<string, EntryGroup<T>>()
  for (const e of sorted) {
    let key: string
    let label: string
    let rank = 0
    let last = false
    if (by === 'type') {
      key = typeKeyOf(e)
      label = typeLabel(e, t)
    } else if (by === 'name') {
      key = nameGroupKey(e.name)
      last = key === '#'
      label = last ? t('navigator.groupNameOther') : key
      rank = last ? 0 : key.charCodeAt(0) - 64
    } else if (by === 'size') {
      key = sizeBucket(e)
      rank = SIZE_RANK[key]
      label = t('navigator.groupSize' + cap(key))
    } else {
      key = dateBucket(e.modifiedMs, now)
      rank = DATE_RANK[key]
      last = key === 'unknown'
      label = t('navigator.groupDate' + cap(key))
    }
    let g = groups.get(key)
    if (!g) {
      g = { key, label, rank, last, entries: [] }
      groups.set(key, g)
    }
    g.entries.push(e)
  }
  const dir = direction === 'desc' ? -1 : 1
  return [...groups.values()].sort((a, b) => {
    if (a.last !== b.last) return a.last ? 1 : -1
    if (a.rank !== b.rank) return (a.rank - b.rank) * dir
    return baseCollator().compare(a.label, b.label) * dir
  })
}
