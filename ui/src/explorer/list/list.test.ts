import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import { fromNavListing, type PageEntry } from '../locations/pageListing'
import { i18n } from '../../i18n'
import { useRowPresentation } from './useRowPresentation'
import { buildDisplayRows, DisplayRows, formatDate, formatSize, isHiddenEntry, rowCountText } from './rows'
import { SETTLE_MS, useRenderWindow } from './useRenderWindow'
import { gridColumns, groupedGridRows, groupedGridWindow, OVERSCAN, uniformWindow, variableWindow } from '../viewState/metrics'

const entry = (name: string, size = 1): PageEntry => ({
  name,
  path: '/d/' + name,
  kind: 'file',
  isLink: null,
  linkTarget: null,
  size,
  modifiedMs: null,
  providerKind: null,
  relativePath: null,
})
const t = (k: string) => k

describe('list rows and window', () => {
  it('renders 80 rows whole and only a window of 81, keeping the scroll height', () => {
    expect(uniformWindow(80, 1, 0, 600, 32)).toEqual({ start: 0, end: 80, before: 0, after: 0 })
    const w = uniformWindow(81, 1, 0, 600, 32)
    expect([w.start, w.end]).toEqual([0, 28])
    expect(w.before + (w.end - w.start) * 32 + w.after).toBe(81 * 32)
    const deep = uniformWindow(100_000, 1, 50_000 * 32, 600, 32)
    expect([deep.start, deep.end]).toEqual([49_992, 50_028])
    expect(deep.before + (deep.end - deep.start) * 32 + deep.after).toBe(100_000 * 32)
  })

  it('fits four iconsMedium columns in 500 pixels and windows whole grid rows with eight items of overscan', () => {
    expect(gridColumns('iconsMedium', 500)).toBe(4)
    expect(gridColumns('details', 500)).toBe(1)
    const w = uniformWindow(1000, 4, 128 * 20, 400, 128)
    expect([w.start % 4, w.end % 4, w.before]).toEqual([0, 0, 18 * 128])
    expect(w.end - w.start).toBe((2 + 5 + 2) * 4)
    const wide = uniformWindow(100_000, 20, 128 * 500, 800, 128)
    expect(wide.end - wide.start).toBe((1 + 8 + 1) * 20)
    expect(wide.before + ((wide.end - wide.start) / 20) * 128 + wide.after).toBe(5000 * 128)
  })

  it('windows grouped rows by their own heights and keeps headers with their first row', () => {
    const heights = Array.from({ length: 200 }, (_, i) => (i % 50 === 0 ? 28 : 32))
    const w = variableWindow(heights, 1000, 300)
    const sum = heights.reduce((a, b) => a + b, 0)
    expect(w.before + heights.slice(w.start, w.end).reduce((a, b) => a + b, 0) + w.after).toBe(sum)
    expect(w.start).toBeGreaterThan(0)
    const rows = [
      { kind: 'header' },
      ...Array.from({ length: 400 }, () => ({ kind: 'entry' })),
      { kind: 'header' },
      ...Array.from({ length: 400 }, () => ({ kind: 'entry' })),
    ]
    const grid = groupedGridRows(rows, 4)
    const g = groupedGridWindow(grid, (r) => (r.kind === 'header' ? 28 : 128), 28 + 99 * 128, 256)
    expect(grid[g.start].kind === 'header' || grid[g.start - 1]?.kind !== 'header').toBe(true)
    expect(g.end - g.start).toBeLessThan(10)
  })

  it.each([0, 27, 28, 1000, 6399, 6400, 6433, 99_999])('finds the grouped window at %i by binary search as a scan from the top would', (scrollTop) => {
    const heights = Array.from({ length: 200 }, (_, i) => (i % 50 === 0 ? 28 : 32))
    const viewport = 300
    let y = 0
    let first = -1
    let last = -1
    heights.forEach((h, i) => {
      if (first < 0 && y + h > scrollTop) first = i
      if (y < scrollTop + viewport) last = i
      y += h
    })
    if (first < 0) first = heights.length - 1
    last = Math.max(first, last)
    const start = Math.max(0, first - OVERSCAN)
    const end = Math.min(heights.length, last + 1 + OVERSCAN)
    const sum = (a: number, b: number) => heights.slice(a, b).reduce((x, h) => x + h, 0)
    expect(variableWindow(heights, scrollTop, viewport)).toEqual({ start, end, before: sum(0, start), after: sum(end, heights.length) })
  })

  it('removes collapsed groups from the display order', () => {
    const entries = [entry('a.png'), entry('b.txt'), entry('c.png')]
    const base = {
      entries,
      filter: { categories: [], extensions: [] },
      sortColumn: 'name',
      sortDirection: 'asc',
      groupBy: 'type',
      groupDirection: 'asc',
      grouped: true,
      t,
    } as const
    const open = buildDisplayRows({ ...base, collapsed: [] })
    expect(open.rows.all().map((r) => r.key)).toEqual(['h:file:png', '/d/a.png', '/d/c.png', 'h:file:txt', '/d/b.txt'])
    const closed = buildDisplayRows({ ...base, collapsed: ['file:png'] })
    expect(closed.order).toEqual(['/d/b.txt'])
    expect([closed.rows.grouped, closed.rows.length, closed.rows.entries.map((e) => e.path), closed.rows.indexOfKey('/d/b.txt')]).toEqual([
      true,
      3,
      ['/d/b.txt'],
      2,
    ])
    expect(closed.rows.at(0)).toMatchObject({ kind: 'header', collapsed: true, count: 2 })
  })

  it('makes the rows of an ungrouped list for the asked window only, in display order', () => {
    const entries = ['c', 'a', 'b', 'd'].map((n) => entry(n))
    const { rows, order, sorted } = buildDisplayRows({
      entries,
      filter: { categories: [], extensions: [] },
      sortColumn: 'name',
      sortDirection: 'asc',
      groupBy: 'none',
      groupDirection: 'asc',
      collapsed: [],
      grouped: true,
      t,
    })
    expect(order).toEqual(['/d/a', '/d/b', '/d/c', '/d/d'])
    expect([rows.length, rows.grouped, rows.entries]).toEqual([4, false, sorted])
    expect(rows.slice(1, 3)).toEqual([
      { kind: 'entry', key: '/d/b', entry: sorted[1] },
      { kind: 'entry', key: '/d/c', entry: sorted[2] },
    ])
    expect(rows.slice(-2, 9).map((r) => r.key)).toEqual(order)
    expect(rows.all().map((r) => r.key)).toEqual(order)
    expect([rows.at(3)?.key, rows.at(4), rows.indexOfKey('/d/c'), rows.indexOfKey('/d/x')]).toEqual(['/d/d', undefined, 2, -1])
  })

  it('writes sizes in binary units', () => {
    expect([0, 1023, 1024, 1536, 1024 ** 2 * 5.25, 1024 ** 3 * 2].map((size) => formatSize({ kind: 'file', size }))).toEqual([
      '0\u00a0B',
      '1,023\u00a0B',
      '1.0\u00a0KiB',
      '1.5\u00a0KiB',
      '5.3\u00a0MiB',
      '2.00\u00a0GiB',
    ])
    expect(formatSize({ kind: 'dir', size: 10 })).toBe('—')
  })

  // The path line counts what the list holds: not the folder's 3 entries beside 2,000 drill rows, nor
  // 30 items beside one search hit.
  it.each([
    [2000, 'drill', false, '2,000 items'],
    [1, 'search', false, '1 result'],
    [0, 'search', true, null],
    [4, 'listing', false, '4 items'],
  ] as const)('counts %i %s rows (searching %s) as %s', (shown, source, searching, text) => {
    expect(rowCountText(i18n.global.t, shown, source, searching)).toBe(text)
  })

  // Shown hidden items are dimmed unless the system's hidden attributes are left alone.
  it.each([
    ['.config', false, true],
    ['.config', true, false],
    ['notes.txt', false, false],
    ['a.b', false, false],
  ] as const)('%s with hidden attributes %s is dimmed: %s', (name, attributes, dimmed) => {
    expect(isHiddenEntry({ name }, attributes)).toBe(dimmed)
  })

  // The listing marks what the folder hides by the host's rule, a name in its ".hidden" file too.
  it.each([
    ['listed.txt', true, false, true],
    ['listed.txt', true, true, true],
    ['notes.txt', false, false, false],
  ] as const)('%s marked hidden %s with hidden attributes %s is dimmed: %s', (name, hidden, attributes, dimmed) => {
    expect(isHiddenEntry({ name, hidden }, attributes)).toBe(dimmed)
  })

  it('dims the rows of a listing whose entries the folder hides, and only those', () => {
    const listing = fromNavListing(
      {
        path: '/d',
        entries: [
          { name: '.config', kind: 'dir', size: 0, modifiedMs: 1, hidden: true },
          { name: 'listed.txt', kind: 'file', size: 0, modifiedMs: 1, hidden: true },
          { name: 'plain.txt', kind: 'file', size: 2, modifiedMs: 1 },
        ],
        dirCount: 1,
        fileCount: 2,
      },
      '/d',
    )
    let classes: (e: PageEntry) => Record<string, boolean> = () => ({})
    const Host = defineComponent({
      setup() {
        const source = { mode: 'details' as const, iconSize: 16, location: '/d', columns: [] }
        classes = useRowPresentation(source, { details: ref(true), selectedSet: ref(new Set<string>()), dropTarget: ref(null) }).rowClasses
        return () => null
      },
    })
    mount(Host, { global: { plugins: [i18n] } })
    expect(listing.entries.map((e) => [e.name, classes(e)['row--hidden']])).toEqual([
      ['.config', true],
      ['listed.txt', true],
      ['plain.txt', false],
    ])
  })

  it('writes each time in the interface language, again the same after a change of language', () => {
    const ms = Date.UTC(2026, 11, 17, 18, 30)
    const fresh = (lang: string, at: number) => new Intl.DateTimeFormat(lang, { dateStyle: 'short', timeStyle: 'short' }).format(new Date(at))
    try {
      expect([formatDate(ms), formatDate(ms), formatDate(ms + 3_600_000)]).toEqual([fresh('en', ms), fresh('en', ms), fresh('en', ms + 3_600_000)])
      i18n.global.locale.value = 'de'
      expect(formatDate(ms)).toBe(fresh('de', ms))
    } finally {
      i18n.global.locale.value = 'en'
    }
    expect(formatDate(ms)).toBe(fresh('en', ms))
  })
})

describe('render window while scrolling', () => {
  afterEach(() => {
    vi.useRealTimers()
    vi.restoreAllMocks()
  })

  // A list of 10,000 rows of 32 px in a viewport of 600 px: 20 rows are visible, 8 more either side.
  function mountList() {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] })
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600)
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800)
    const rows = DisplayRows.ofEntries(Array.from({ length: 10_000 }, (_, i) => entry(`e${String(i).padStart(5, '0')}`)))
    let view: ReturnType<typeof useRenderWindow> | null = null
    const Host = defineComponent({
      setup() {
        const source = { rows, mode: 'details' as const, iconSize: 16, showHeader: false, location: '/d', renamingPath: null }
        const own = useRenderWindow(source, { windowChanged: () => {}, scrolled: () => {} })
        view = own
        return () => h('div', { ref: own.scroller, onScroll: own.onScroll })
      },
    })
    const wrapper = mount(Host, { attachTo: document.body })
    const scrollTo = async (top: number) => {
      const el = wrapper.element as HTMLElement
      el.scrollTop = top
      el.dispatchEvent(new Event('scroll'))
      vi.advanceTimersToNextFrame()
      await nextTick()
      const w = view!.renderWindow.value
      return [w.start, w.end]
    }
    return { wrapper, scrollTo, window: () => [view!.renderWindow.value.start, view!.renderWindow.value.end] }
  }

  it('renders the visible rows alone after a jump and the rows around them once the list is still', async () => {
    const { wrapper, scrollTo, window } = mountList()
    expect(window()).toEqual([0, 28])
    expect(await scrollTo(5000 * 32)).toEqual([5000, 5020])
    // Still jumping: even a small step keeps to the visible rows.
    expect(await scrollTo(5002 * 32)).toEqual([5002, 5022])
    vi.advanceTimersByTime(SETTLE_MS)
    await nextTick()
    expect(window()).toEqual([4994, 5030])
    wrapper.unmount()
  })

  it('keeps the rows around the visible ones while the list scrolls by less than a page', async () => {
    const { wrapper, scrollTo } = mountList()
    for (const [top, expected] of [
      [320, [2, 38]],
      [800, [17, 53]],
      [1300, [32, 68]],
    ] as const) {
      expect(await scrollTo(top)).toEqual(expected)
      vi.advanceTimersByTime(50)
    }
    wrapper.unmount()
  })
})
