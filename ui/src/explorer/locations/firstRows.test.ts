import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { watch } from 'vue'
import { setTransportForTests, type RawAnswer } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { loadPlatformCapabilities, resetCapabilitiesForTests } from '../../platform/platformCapabilities'
import { resetSettingsCacheForTests } from '../../stores/settingsCache'
import { viewState } from '../viewState'
import {
  FIRST_ROWS_COUNT,
  FIRST_ROWS_MIN_TEXT,
  listingCache,
  navigateTo,
  paneFirstRows,
  primaryPaneState,
  resetLocationStoresForTests,
  resetPanesForTests,
  type FirstRows,
} from '.'

// A folder whose answer is large enough for its first rows to be shown before it is read: folders first,
// then files, in name order.
const BIG = '/srv/big'
const bigEntries = (() => {
  const n = Math.ceil(FIRST_ROWS_MIN_TEXT / 60)
  return Array.from({ length: n }, (_, i) => ({
    name: `${i < 10 ? 'dir' : 'file'}-${String(i).padStart(6, '0')}`,
    kind: i < 10 ? 'dir' : 'file',
    size: i,
    modifiedMs: 1700000000000 + i,
  }))
})()
const envelope = (value: unknown) => JSON.stringify({ ok: true, value })
const bigText = (entries = bigEntries) => envelope({ path: BIG, entries, dirCount: 10, fileCount: entries.length - 10 })

// Resolves when first rows are shown, while they still are.
const firstRowsShown = () =>
  new Promise<FirstRows>((resolve) => {
    const stop = watch(
      () => paneFirstRows.primary,
      (first) => {
        if (!first) return
        stop()
        resolve(first)
      },
      { flush: 'sync' },
    )
  })

let answers: Record<string, () => string>
// Every state the first rows went through.
let shown: (FirstRows | null)[]
let stopWatch: () => void

beforeEach(async () => {
  answers = {
    '/srv/small': () => envelope({ path: '/srv/small', entries: [{ name: 'a', kind: 'file', size: 1, modifiedMs: null }], dirCount: 0, fileCount: 1 }),
  }
  const fake = fakeTransport({
    platform_capabilities: () => ok({ os: 'linux', pathSeparator: '/', caseInsensitivePaths: false, driveLetters: false }),
    visit_stats_record: () => ok({ document: { visits: [] }, path: '', openCount: 1 }),
  })
  fake.transport.invokeRaw = async (cmd, args): Promise<RawAnswer> => {
    const path = (args as { path?: string }).path ?? ''
    if (cmd === 'navigator_list' && answers[path]) return { text: answers[path]() }
    return { result: await fake.transport.invoke(cmd, args) }
  }
  setTransportForTests(fake.transport)
  await loadPlatformCapabilities()
  await navigateTo('/srv/small')
  shown = []
  stopWatch = watch(
    () => paneFirstRows.primary,
    (v) => shown.push(v),
    { flush: 'sync' },
  )
})

afterEach(() => {
  stopWatch()
  setTransportForTests(null)
  resetCapabilitiesForTests()
  resetSettingsCacheForTests()
  resetPanesForTests()
  resetLocationStoresForTests()
  Object.assign(viewState, { sortColumn: 'name', sortDirection: 'asc', groupBy: 'none', typeFilterCategories: [], typeFilterExtensions: [] })
})

describe('the first rows of a large folder', () => {
  it('are shown before the answer is read whole, while the pane keeps its folder, and then give way to the whole listing', async () => {
    answers[BIG] = () => bigText()
    const shownFirst = firstRowsShown()
    const going = navigateTo(BIG)
    const first = await shownFirst
    expect([first.path, first.total, first.entries.length]).toEqual([BIG, bigEntries.length, FIRST_ROWS_COUNT])
    expect(first.entries[FIRST_ROWS_COUNT - 1]).toMatchObject({ ...bigEntries[FIRST_ROWS_COUNT - 1], path: `${BIG}/${bigEntries[FIRST_ROWS_COUNT - 1].name}` })
    // Until the answer is read, the pane (selection, counts, commands) and the cache know only the folder before.
    expect([primaryPaneState.location, primaryPaneState.listing?.path, primaryPaneState.loading, listingCache.get(BIG, false)]).toEqual([
      '/srv/small',
      '/srv/small',
      true,
      null,
    ])
    await going
    expect(paneFirstRows.primary).toBeNull()
    expect([primaryPaneState.location, primaryPaneState.listing?.entries.length, primaryPaneState.listing?.dirCount, primaryPaneState.loading]).toEqual([
      BIG,
      bigEntries.length,
      10,
      false,
    ])
    expect(listingCache.get(BIG, false)?.listing.entries.length).toBe(bigEntries.length)
  })

  it('are not shown where the view shows other rows first or the answer is not in the page order', async () => {
    const unsorted = [...bigEntries]
    ;[unsorted[20], unsorted[21]] = [unsorted[21], unsorted[20]]
    const cases: [string, Partial<typeof viewState>, string][] = [
      ['sorted by size', { sortColumn: 'size' }, bigText()],
      ['names descending', { sortDirection: 'desc' }, bigText()],
      ['grouped', { groupBy: 'type' }, bigText()],
      ['type filter', { typeFilterCategories: ['folder'] }, bigText()],
      ['first entries out of the page order', {}, bigText(unsorted)],
      // The page puts "file_x" before "file-000010" ("_" before digits), the answer puts it last.
      ['a later name that the page orders otherwise', {}, bigText([...bigEntries.slice(0, -1), { ...bigEntries.at(-1)!, name: 'file_x' }])],
    ]
    for (const [name, view, text] of cases) {
      Object.assign(viewState, { sortColumn: 'name', sortDirection: 'asc', groupBy: 'none', typeFilterCategories: [] }, view)
      answers[BIG] = () => text
      await navigateTo(BIG, { bypassListingCache: true })
      expect([name, shown.length, primaryPaneState.listing?.entries.length]).toEqual([name, 0, bigEntries.length])
      await navigateTo('/srv/small')
    }
    // A refresh of the folder shown keeps its rows until the new listing is there.
    Object.assign(viewState, { sortColumn: 'name', sortDirection: 'asc', groupBy: 'none', typeFilterCategories: [] })
    answers[BIG] = () => bigText()
    await navigateTo(BIG)
    shown = []
    await navigateTo(BIG, { bypassListingCache: true })
    expect(shown).toEqual([])
  })

  it('are dropped with their answer when another navigation comes first, and after an answer that cannot be read', async () => {
    answers[BIG] = () => bigText()
    const shownFirst = firstRowsShown()
    const going = navigateTo(BIG)
    await shownFirst
    await navigateTo('/srv/small', { bypassListingCache: true })
    expect(paneFirstRows.primary).toBeNull()
    await going
    expect([primaryPaneState.location, primaryPaneState.listing?.path, listingCache.get(BIG, false)]).toEqual(['/srv/small', '/srv/small', null])

    // A text whose first entries read well but whose rest does not: the pane stays where it was.
    answers[BIG] = () => bigText().replace(`"name":"${bigEntries.at(-1)!.name}"`, '"name":')
    shown = []
    await navigateTo(BIG)
    expect(shown.map((s) => s?.path ?? null)).toEqual([BIG, null])
    expect([primaryPaneState.location, primaryPaneState.listing?.path, primaryPaneState.loading]).toEqual(['/srv/small', '/srv/small', false])
  })
})
