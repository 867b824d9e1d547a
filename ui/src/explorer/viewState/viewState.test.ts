import { afterEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { rememberSettingsDocument, resetSettingsCacheForTests } from '../../stores/settingsCache'
import {
  applyCategoryOverrides,
  applyFolderView,
  categoryOfExtension,
  dateBucket,
  groupEntries,
  nameGroupKey,
  resetViewStateForTests,
  sortEntries,
  toggleTypeCategory,
  toggleTypeExtension,
  typeFacets,
  viewState,
  filterEntries,
  zoomStep,
  type ViewEntry,
} from '.'

const t = (key: string, p?: Record<string, unknown>) => (p ? `${key}:${JSON.stringify(p)}` : key)
const file = (name: string, size = 1, modifiedMs: number | null = null): ViewEntry => ({ name, path: '/x/' + name, kind: 'file', size, modifiedMs })
const dir = (name: string): ViewEntry => ({ name, path: '/x/' + name, kind: 'dir', size: 0, modifiedMs: null })
const names = (list: readonly ViewEntry[]) => list.map((e) => e.name)

afterEach(() => {
  setTransportForTests(null)
  resetSettingsCacheForTests()
  resetViewStateForTests()
})

describe('sorting', () => {
  it('puts folders first both ways, ignores case and accents, and has no numeric order', () => {
    const input = [file('file2'), file('é.txt'), dir('zeta'), file('file10'), file('E.txt'), dir('Alpha')]
    expect(names(sortEntries(input, 'name', 'asc'))).toEqual(['Alpha', 'zeta', 'é.txt', 'E.txt', 'file10', 'file2'])
    expect(names(sortEntries(input, 'name', 'desc'))).toEqual(['zeta', 'Alpha', 'file2', 'file10', 'é.txt', 'E.txt'])
    const sized = [file('b', 10), file('a', 30), dir('d'), file('c', 20)]
    expect(names(sortEntries(sized, 'size', 'desc'))).toEqual(['d', 'a', 'c', 'b'])
    const typed = [file('b.txt'), file('a.png'), file('noext'), file('c.PNG')]
    expect(names(sortEntries(typed, 'type', 'asc'))).toEqual(['noext', 'a.png', 'c.PNG', 'b.txt'])
  })

  it('reuses the sorted list while input and key stay the same', () => {
    const input = [file('b'), file('a')]
    const first = sortEntries(input, 'name', 'asc')
    expect(sortEntries(input, 'name', 'asc')).toBe(first)
    expect(sortEntries([...input], 'name', 'asc')).not.toBe(first)
  })
})

describe('grouping', () => {
  it('groups by size with the folders first in the default descending order and last ascending', () => {
    const entries = [dir('d'), file('e', 0), file('t', 100), file('m', 2 * 1024 * 1024)]
    expect(groupEntries(entries, 'size', 'desc', t).map((g) => g.key)).toEqual(['unspecified', 'medium', 'tiny', 'empty'])
    expect(groupEntries(entries, 'size', 'asc', t).map((g) => g.key)).toEqual(['empty', 'tiny', 'medium', 'unspecified'])
  })

  it('groups names by initial, pinyin initial for ideographs, and "#" last in both directions', () => {
    expect(['apple', '  Banana', '北京', '1st', '', 'Ölbaum'].map(nameGroupKey)).toEqual(['A', 'B', 'B', '#', '#', '#'])
    const entries = [file('1st'), file('banana'), file('apple')]
    expect(groupEntries(entries, 'name', 'asc', t).map((g) => g.key)).toEqual(['A', 'B', '#'])
    expect(groupEntries(entries, 'name', 'desc', t).map((g) => g.key)).toEqual(['B', 'A', '#'])
  })

  it('buckets dates by local day and Monday-based week', () => {
    const now = new Date(2026, 11, 16, 15, 0) // a Wednesday
    const at = (d: number, h = 12) => new Date(2026, 11, d, h).getTime()
    expect([at(16, 0), at(15), at(14), at(13), at(7), at(6), null].map((ms) => dateBucket(ms, now))).toEqual([
      'today',
      'yesterday',
      'thisWeek',
      'lastWeek',
      'lastWeek',
      'earlier',
      'unknown',
    ])
  })
})

describe('type filter', () => {
  it('selects the category with an extension and drops the extension with its category', () => {
    toggleTypeExtension('PNG ', categoryOfExtension as never)
    expect([viewState.typeFilterCategories, viewState.typeFilterExtensions]).toEqual([['image'], ['png']])
    toggleTypeCategory('image')
    expect([viewState.typeFilterCategories, viewState.typeFilterExtensions]).toEqual([[], []])
  })

  it('filters by category and extension and counts facets', () => {
    const entries = [dir('d'), file('a.png'), file('b.jpg'), file('c.png'), file('notes.md')]
    expect(names(filterEntries(entries, { categories: ['image'], extensions: ['png'] }))).toEqual(['a.png', 'c.png'])
    expect(names(filterEntries(entries, { categories: ['folder', 'document'], extensions: ['png'] }))).toEqual(['d', 'notes.md'])
    expect(filterEntries(entries, { categories: [], extensions: ['png'] })).toBe(entries)
    expect(typeFacets(entries)).toEqual([
      { key: 'folder', count: 1, extensions: [] },
      {
        key: 'image',
        count: 3,
        extensions: [
          { ext: 'png', count: 2 },
          { ext: 'jpg', count: 1 },
        ],
      },
      { key: 'document', count: 1, extensions: [{ ext: 'md', count: 1 }] },
    ])
  })

  it('keeps a default list when its override is empty', () => {
    applyCategoryOverrides('{"image": [], "code": [".Foo; bar"]}')
    expect(categoryOfExtension('png')).toBe('image')
    expect(categoryOfExtension('foo')).toBe('code')
    expect(categoryOfExtension('js')).toBe('other')
  })
})

describe('folder views', () => {
  it('reads nothing with both power settings off and applies a remembered view otherwise', async () => {
    const fake = fakeTransport({
      folder_view_load: (args) =>
        ok((args as { path: string }).path === '/with' ? { viewMode: 'tiles', filterCategories: ['image'], filterExtensions: [] } : { viewMode: 'list' }),
    })
    setTransportForTests(fake.transport)
    rememberSettingsDocument({ version: 1, values: {} })
    await applyFolderView('/with')
    expect(fake.calls).toEqual([])
    expect(viewState.viewMode).toBe('details')

    rememberSettingsDocument({ version: 1, values: { 'power.perPathOverridesEnabled': true } })
    viewState.iconSizeOverride = 200
    await applyFolderView('/with')
    expect([viewState.viewMode, viewState.iconSizeOverride, viewState.typeFilterCategories]).toEqual(['tiles', null, ['image']])
    await applyFolderView('/without') // no remembered filter: the filter stays
    expect([viewState.viewMode, viewState.typeFilterCategories]).toEqual(['list', ['image']])
  })

  it('keeps a sort the user chose while the folder view was still being read', async () => {
    let answer: (r: ReturnType<typeof ok>) => void = () => {}
    setTransportForTests(fakeTransport({ folder_view_load: () => new Promise((resolve) => (answer = resolve)) }).transport)
    rememberSettingsDocument({ version: 1, values: { 'power.perPathOverridesEnabled': true } })
    const applying = applyFolderView('/slow')
    await Promise.resolve()
    viewState.sortColumn = 'size'
    answer(ok({ viewMode: 'tiles', sortColumn: 'name' }))
    await applying
    expect([viewState.sortColumn, viewState.viewMode]).toEqual(['size', 'details'])
  })

  it('zooms through the icon modes and clamps at the ends', () => {
    expect([zoomStep('iconsSmall', -1), zoomStep('details', 1), zoomStep('details', -1), zoomStep('iconsExtraLarge', 1)]).toEqual([
      'iconsSmall',
      'iconsMedium',
      'iconsSmall',
      'iconsExtraLarge',
    ])
  })
})
