import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import {
  checkDrillForLocation,
  clampDrillDepth,
  drill,
  drillLoadMore,
  enableDrill,
  folderSearch,
  paneRowSource,
  resetSearchForTests,
  searchInFolder,
  writeTarget,
} from '.'

const entry = (name: string, extra: object = {}) => ({
  name,
  path: `/r/${name}`,
  kind: 'file',
  isLink: false,
  linkTarget: null,
  size: 1,
  modifiedMs: 5,
  ...extra,
})

describe('folder search', () => {
  const searches: { path: string; query: string }[] = []
  beforeEach(() => {
    vi.useFakeTimers()
    searches.length = 0
    setTransportForTests(
      fakeTransport({
        navigator_search: (args) => {
          const a = args as { path: string; query: string }
          searches.push({ path: a.path, query: a.query })
          if (a.path.startsWith('zolt://')) return { ok: false, error: 'navigator_list rejects zolt:// paths' }
          if (a.path === '/slow') return new Promise((done) => setTimeout(() => done(ok({ path: a.path, query: a.query, entries: [], truncated: false })), 100))
          return ok({ path: a.path, query: a.query, entries: [entry(`${a.query}.txt`)], truncated: false })
        },
      }).transport,
    )
  })
  afterEach(() => {
    resetSearchForTests()
    vi.useRealTimers()
    setTransportForTests(null)
  })

  it('sends one request for text typed and changed within 250 ms, and its hits replace the rows', async () => {
    folderSearch.text = 'rep'
    searchInFolder('primary', '/r')
    await vi.advanceTimersByTimeAsync(200)
    folderSearch.text = 'report'
    searchInFolder('primary', '/r')
    await vi.advanceTimersByTimeAsync(249)
    expect(searches).toEqual([])
    expect(paneRowSource('primary', [entry('listed')])).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(searches).toEqual([{ path: '/r', query: 'report' }])
    expect(folderSearch.searching.primary).toBe(false)
    expect(paneRowSource('primary', []).map((e) => e.name)).toEqual(['report.txt'])
  })

  it('sends nothing on the guide, gives an empty result on failure, drops an answer for old text', async () => {
    folderSearch.text = 'x'
    searchInFolder('primary', 'qfd://guide')
    await vi.advanceTimersByTimeAsync(300)
    expect(searches).toEqual([])
    expect(folderSearch.results.primary).toBeNull()

    searchInFolder('secondary', 'zolt://s3/bucket')
    await vi.advanceTimersByTimeAsync(300)
    expect(folderSearch.results.secondary).toEqual({ path: 'zolt://s3/bucket', query: 'x', entries: [], truncated: false })

    searchInFolder('primary', '/slow')
    await vi.advanceTimersByTimeAsync(250)
    expect(searches.at(-1)).toEqual({ path: '/slow', query: 'x' })
    folderSearch.text = 'y' // changed while the answer was on its way; no new search yet
    await vi.runAllTimersAsync()
    expect(folderSearch.results.primary).toBeNull()

    // The old answer lands after the new search was scheduled: the new one is still searching.
    folderSearch.text = 'x'
    searchInFolder('primary', '/slow')
    await vi.advanceTimersByTimeAsync(250)
    folderSearch.text = 'z'
    searchInFolder('primary', '/slow')
    await vi.advanceTimersByTimeAsync(100)
    expect(folderSearch.searching.primary).toBe(true)
    await vi.runAllTimersAsync()
    expect(folderSearch.searching.primary).toBe(false)
    expect(folderSearch.results.primary?.query).toBe('z')
  })
})

describe('drill-through', () => {
  const limits: number[] = []
  beforeEach(() => {
    limits.length = 0
    setTransportForTests(
      fakeTransport({
        navigator_drill_list: (args) => {
          const a = args as { path: string; depth: number; limit: number }
          limits.push(a.limit)
          if (a.path === '/broken') return { ok: false, error: 'Path must not be empty' }
          return ok({
            path: a.path,
            entries: [entry('a', { relativePath: 'sub/a', depth: 2 })],
            dirCount: 0,
            fileCount: 1,
            sourceDirCount: 3,
            truncated: true,
            limitReached: true,
            visited: 9,
          })
        },
      }).transport,
    )
  })
  afterEach(() => {
    resetSearchForTests()
    setTransportForTests(null)
  })

  it('starts with 2000 items and doubles up to 20 000 on "load more"', async () => {
    await enableDrill('primary', ' /r ', 2)
    for (let i = 0; i < 5; i++) await drillLoadMore('primary')
    expect(limits).toEqual([2000, 4000, 8000, 16000, 20000])
    expect(drill.primary).toMatchObject({ root: '/r', depth: 2, limit: 20000, limitReached: true, sourceDirCount: 3, visited: 9 })
    expect(drill.primary.entries[0]).toMatchObject({ relativePath: 'sub/a' })
    expect(drill.primary.entries[0]).not.toHaveProperty('depth')
    expect(writeTarget('primary', '/r/sub')).toBe('/r')
  })

  it('stays on inside its root, goes off at a sibling, and yields to search text', async () => {
    await enableDrill('primary', '/r', 2)
    checkDrillForLocation('primary', '/r/sub/deeper')
    expect(drill.primary.enabled).toBe(true)
    folderSearch.text = 'q'
    expect(paneRowSource('primary', [entry('listed')]).map((e) => e.name)).toEqual(['listed'])
    folderSearch.text = ''
    expect(paneRowSource('primary', []).map((e) => e.name)).toEqual(['a'])
    checkDrillForLocation('primary', '/rx')
    expect(drill.primary.enabled).toBe(false)
  })

  it('shows a failed listing as the error, and turns off for an empty root', async () => {
    await enableDrill('secondary', '/broken', 1)
    expect(drill.secondary).toMatchObject({ enabled: true, entries: [], error: 'Path must not be empty', loading: false })
    await enableDrill('secondary', '  ', 1)
    expect(drill.secondary.enabled).toBe(false)
  })

  it.each([
    [undefined, 2],
    [0, 1],
    [3.9, 3],
    [9, 5],
    ['4', 4],
    ['deep', 2],
  ])('depth setting %j reads as %d', (value, depth) => {
    expect(clampDrillDepth(value)).toBe(depth)
  })
})

describe('rows of a search or a drill', () => {
  // What the folder listing says of an entry: a hidden mark, and what a link's target is.
  const described = [
    entry('.cache', { hidden: true }),
    entry('to-dir', { isLink: true, linkTarget: '/r/dir', linkTargetKind: 'dir', size: 0 }),
    entry('to-file', { isLink: true, linkTarget: '/r/big', linkTargetKind: 'file', linkTargetSize: 4096, size: 0 }),
    entry('dangling', { isLink: true, linkTarget: '/r/gone', linkTargetError: 'LINK_TARGET_MISSING', size: 0 }),
  ]
  const shown = (entries: { name: string }[]) =>
    Object.fromEntries(
      entries.map((e) => {
        const p = e as { name: string; kind: string; size: number; hidden?: boolean; linkBroken?: boolean; linkTargetKind?: string }
        return [p.name, { kind: p.kind, size: p.size, hidden: p.hidden === true, broken: p.linkBroken === true, target: p.linkTargetKind ?? null }]
      }),
    )
  const expected = {
    '.cache': { kind: 'file', size: 1, hidden: true, broken: false, target: null },
    'to-dir': { kind: 'dir', size: 0, hidden: false, broken: false, target: 'dir' },
    'to-file': { kind: 'file', size: 4096, hidden: false, broken: false, target: 'file' },
    dangling: { kind: 'file', size: 0, hidden: false, broken: true, target: null },
  }
  beforeEach(() => {
    vi.useFakeTimers()
    setTransportForTests(
      fakeTransport({
        navigator_search: (args) => ok({ path: (args as { path: string }).path, query: 'x', entries: described.map((e) => ({ ...e })), truncated: false }),
        navigator_drill_list: (args) =>
          ok({ path: (args as { path: string }).path, entries: described.map((e) => ({ ...e, relativePath: e.name, depth: 0 })), dirCount: 0, fileCount: 4 }),
      }).transport,
    )
  })
  afterEach(() => {
    resetSearchForTests()
    vi.useRealTimers()
    setTransportForTests(null)
  })

  it('are dimmed when hidden and show what a link leads to, as the listing does', async () => {
    folderSearch.text = 'x'
    searchInFolder('primary', '/r')
    await vi.runAllTimersAsync()
    expect(shown(folderSearch.results.primary?.entries ?? [])).toEqual(expected)
    folderSearch.text = ''
    await enableDrill('secondary', '/r', 2)
    expect(shown(drill.secondary.entries)).toEqual(expected)
  })
})
