// The row pipeline of a pane: source entries, type filter, sort, then groups turned into rows.
import { markRaw } from 'vue'
import { formatBytes } from '../../i18n/byteSizes'
import { pageDateTimeFormat } from '../../i18n/pageLocale'
import type { PageEntry } from '../locations/pageListing'
import { extensionOf, filterEntries, groupEntries, isDir, sortEntries, type Direction, type GroupBy, type SortColumn, type TypeFilter } from '../viewState'

export type DisplayRow =
  { kind: 'entry'; key: string; entry: PageEntry } | { kind: 'header'; key: string; groupKey: string; label: string; count: number; collapsed: boolean }

type Translate = (key: string, params?: Record<string, unknown>) => string

export interface PipelineInput {
  entries: readonly PageEntry[]
  filter: TypeFilter
  sortColumn: SortColumn
  sortDirection: Direction
  groupBy: GroupBy
  groupDirection: Direction
  collapsed: readonly string[]
  grouped: boolean
  t: Translate
  now?: Date
}

// The display rows of a pane. An ungrouped list's rows are its sorted entries, made into row records only
// for the window that is rendered (a folder of a hundred thousand entries needs some thirty of them to
// paint); a grouped list keeps its rows, headers and entries.
export class DisplayRows {
  private constructor(
    private readonly m_entries: readonly PageEntry[],
    private readonly m_rows: readonly DisplayRow[] | null,
    private readonly m_headers: boolean,
    private readonly m_length: number = m_rows ? m_rows.length : m_entries.length,
  ) {}

  static ofEntries(entries: readonly PageEntry[]): DisplayRows {
    return markRaw(new DisplayRows(entries, null, false))
  }

  // The first `entries` of an ungrouped list of `total` rows, while the others are still being read: the
  // list has its whole height, and the rows after these are not there yet.
  static ofFirstEntries(entries: readonly PageEntry[], total: number): DisplayRows {
    return markRaw(new DisplayRows(entries, null, false, Math.max(total, entries.length)))
  }

  // `entries` are those of the entry rows, in their order.
  static ofRows(rows: readonly DisplayRow[], entries: readonly PageEntry[]): DisplayRows {
    return markRaw(
      new DisplayRows(
        entries,
        rows,
        rows.some((r) => r.kind === 'header'),
      ),
    )
  }

  get length(): number {
    return this.m_length
  }

  // The list has group header rows.
  get grouped(): boolean {
    return this.m_headers
  }

  // The entries of the entry rows in display order.
  get entries(): readonly PageEntry[] {
    return this.m_entries
  }

  at(index: number): DisplayRow | undefined {
    if (this.m_rows) return this.m_rows[index]
    const e = this.m_entries[index]
    return e ? entryRow(e) : undefined
  }

  slice(start: number, end: number): DisplayRow[] {
    if (this.m_rows) return this.m_rows.slice(start, end)
    const from = Math.max(0, start)
    const to = Math.min(this.m_entries.length, end)
    const out: DisplayRow[] = []
    for (let i = from; i < to; i++) out.push(entryRow(this.m_entries[i]))
    return out
  }

  // Every row, made on the call for an ungrouped list: for layouts that need all rows (grouped views).
  all(): readonly DisplayRow[] {
    return this.m_rows ?? this.slice(0, this.m_entries.length)
  }

  // The row index of the entry row with this key (the entry's path), or -1.
  indexOfKey(key: string): number {
    if (this.m_rows) return this.m_rows.findIndex((r) => r.kind === 'entry' && r.key === key)
    return this.m_entries.findIndex((e) => e.path === key)
  }
}

const entryRow = (e: PageEntry): DisplayRow => ({ kind: 'entry', key: e.path, entry: e })

export interface PipelineOutput {
  rows: DisplayRows
  order: string[]
  sorted: PageEntry[]
}

export function buildDisplayRows(input: PipelineInput): PipelineOutput {
  const filtered = filterEntries(input.entries, input.filter)
  const sorted = sortEntries(filtered, input.sortColumn, input.sortDirection)
  if (!input.grouped || input.groupBy === 'none') {
    const order: string[] = new Array(sorted.length)
    for (let i = 0; i < sorted.length; i++) order[i] = sorted[i].path
    return { rows: DisplayRows.ofEntries(sorted), order, sorted }
  }
  const collapsed = new Set(input.collapsed)
  const rows: DisplayRow[] = []
  const order: string[] = []
  const shown: PageEntry[] = []
  for (const g of groupEntries(sorted, input.groupBy, input.groupDirection, input.t, input.now)) {
    const isCollapsed = collapsed.has(g.key)
    rows.push({ kind: 'header', key: 'h:' + g.key, groupKey: g.key, label: g.label, count: g.entries.length, collapsed: isCollapsed })
    if (isCollapsed) continue
    for (const e of g.entries) {
      rows.push(entryRow(e))
      order.push(e.path)
      shown.push(e)
    }
  }
  return { rows: DisplayRows.ofRows(rows, shown), order, sorted }
}

type Sized = { kind: string; size: number; isLink?: boolean | null; linkTargetKind?: string | null }

// A link has the size of the file it opens; a link to a folder, one whose target cannot be reached, or one
// whose target is not known has none, as a folder has none.
export const hasNoSize = (entry: Sized): boolean => isDir(entry) || (entry.isLink === true && entry.linkTargetKind !== 'file')

// The count beside a pane's location: the rows the pane shows (a search's hits, the drill entries or the
// listing, after the type filter), called results while they are a search's; none while a search runs.
export function rowCountText(t: Translate, shown: number, source: 'listing' | 'search' | 'drill', searching = false): string | null {
  if (source === 'search') return searching ? null : t('navigator.filterStatus', { count: shown })
  return t('navigator.nItems', { count: shown })
}

// An item the folder hides, listed because hidden items are shown; its row is drawn dimmed. A folder's
// listing marks such items by the host's own rule (here also the names of the folder's ".hidden" file);
// where an entry says nothing (a search hit, a drilled entry), a host whose files carry no hidden attribute
// hides names that start with ".".
export function isHiddenEntry(entry: { name: string; hidden?: boolean }, hiddenAttributes: boolean): boolean {
  return entry.hidden === true || (!hiddenAttributes && entry.name.startsWith('.'))
}

export function formatSize(entry: Sized): string {
  return hasNoSize(entry) ? '—' : formatBytes(entry.size)
}

// The interface language's own short form (17.12.26, 19:30 in German, 12/17/26, 7:30 PM in English), which
// fits the column's default width.
// The texts are kept by time for the format in use: the column and the tooltip of every rendered row
// write them on each scroll step, and files made together share their times.
const DATE_FORM: Intl.DateTimeFormatOptions = { dateStyle: 'short', timeStyle: 'short' }
const DATE_MEMO_LIMIT = 4096
const dateTexts = new Map<number, string>()
let dateTextsFormat: Intl.DateTimeFormat | null = null
export function formatDate(ms: number | null | undefined): string {
  if (ms == null || !Number.isFinite(ms)) return '—'
  try {
    const format = pageDateTimeFormat(DATE_FORM)
    if (format !== dateTextsFormat || dateTexts.size >= DATE_MEMO_LIMIT) {
      dateTexts.clear()
      dateTextsFormat = format
    }
    let text = dateTexts.get(ms)
    if (text === undefined) {
      text = format.format(new Date(ms))
      dateTexts.set(ms, text)
    }
    return text
  } catch {
    return '—'
  }
}

const PICTURE = new Set('png jpg jpeg gif bmp webp svg ico tif tiff heic'.split(' '))
const MUSIC = new Set('mp3 wav flac aac ogg m4a wma aiff opus'.split(' '))
const VIDEO = new Set('mp4 mkv avi mov wmv flv webm m4v mpg mpeg'.split(' '))
const LINKISH = new Set(['bookmark', 'url', 'link', 'shortcut'])
const NOT_REMOTE = new Set([...LINKISH, 'virtual', 'backend'])

// A provider entry that lies below a backend (an actual remote file or folder).
export function isRemoteItem(entry: PageEntry): boolean {
  if (entry.providerKind && NOT_REMOTE.has(entry.providerKind)) return false
  let path = entry.path
  while (path.endsWith('/')) path = path.slice(0, -1)
  path = path.toLowerCase()
  if (!path || path === 'zolt://root' || path === 'zolt:') return false
  if (path.startsWith('zolt://')) {
    const body = path.slice('zolt://'.length).split('?')[0]
    return body.includes('/')
  }
  return true
}

export interface SpecialIcon {
  name: string
  cloud: boolean
}

// The icon a row shows in place of the shell icon, or null.
export function specialIconOf(
  entry: PageEntry,
  paneLocation: string,
  isProvider: (t: string) => boolean,
  isRecycleBin: (t: string) => boolean,
): SpecialIcon | null {
  if (isProvider(entry.path) || isProvider(paneLocation)) {
    if (isRemoteItem(entry)) {
      if (isDir(entry)) return { name: 'folder', cloud: true }
      const ext = extensionOf(entry.name) ?? ''
      if (PICTURE.has(ext)) return { name: 'picture', cloud: true }
      if (MUSIC.has(ext)) return { name: 'musicNote', cloud: true }
      if (VIDEO.has(ext)) return { name: 'video', cloud: true }
      return { name: 'document', cloud: true }
    }
    if (entry.providerKind && LINKISH.has(entry.providerKind)) return { name: 'bookmark', cloud: false }
    return { name: 'provider', cloud: false }
  }
  if (isRecycleBin(paneLocation)) return { name: 'recycle', cloud: false }
  return null
}
