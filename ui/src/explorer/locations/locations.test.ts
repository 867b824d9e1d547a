import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok, type Handler } from '../../testing/fakeTransport'
import { loadPlatformCapabilities, resetCapabilitiesForTests } from '../../platform/platformCapabilities'
import { resetSettingsCacheForTests } from '../../stores/settingsCache'
import { toasts } from '../../components/hosts/toasts'
import {
  canonicalProviderLocation,
  GUIDE_LOCATION,
  joinLocation,
  ListingCache,
  locationKey,
  navigateTo,
  normalizeLocation,
  parentLocation,
  primaryPaneState,
  quickAccessOf,
  resetLocationStoresForTests,
  resetPanesForTests,
  sameLocation,
  setShowHidden,
  listingCache,
  goUp,
  fromNavListing,
  originalPathOf,
  openProviderItem,
  openDefaultLocation,
  prefetchStartupDefaultPath,
  dropStartupDefaultPath,
  listSecondary,
  registerLocationHooks,
  secondaryPaneState,
  type PageListing,
} from '.'

async function withHost(posix: boolean, handlers: Record<string, Handler> = {}) {
  const caps = posix
    ? { os: 'linux', pathSeparator: '/', caseInsensitivePaths: false, driveLetters: false }
    : { os: 'windows', pathSeparator: '\\', caseInsensitivePaths: true, driveLetters: true }
  const fake = fakeTransport({ platform_capabilities: () => ok(caps), ...handlers })
  setTransportForTests(fake.transport)
  await loadPlatformCapabilities()
  return fake
}

afterEach(() => {
  setTransportForTests(null)
  resetCapabilitiesForTests()
  resetSettingsCacheForTests()
  resetPanesForTests()
  resetLocationStoresForTests()
  vi.useRealTimers()
})

describe('location rules', () => {
  it('keeps POSIX paths in their case with "/" and folds Windows-form and provider backends', async () => {
    await withHost(true)
    const cases: [string, string, string][] = [
      // text, normalised, key
      ['/home/Ann/', '/home/Ann', '/home/Ann'],
      ['/srv/name /', '/srv/name ', '/srv/name '],
      ['/a/b/../c/./d/..', '/a/c', '/a/c'],
      ['/..', '/', '/'],
      ['/a//b//', '/a//b', '/a//b'],
      ['docs/Sub/', 'docs/Sub', 'docs/Sub'],
      ['c:\\', 'c:\\', 'c:\\'],
      ['C:\\', 'C:\\', 'c:\\'],
      ['C:', 'C:', 'c:'],
      ['C:/Users/', 'C:\\Users', 'c:\\users'],
      ['\\\\srv\\Share\\', '\\\\srv\\Share', '\\\\srv\\share'],
      ['zolt://Drive/Photos/', 'zolt://Drive/Photos', 'zolt://drive/Photos'],
      ['zolt://', 'zolt:', 'zolt://root'],
      ['zolt://root/', 'zolt://root', 'zolt://root'],
    ]
    for (const [text, normal, key] of cases) {
      expect([text, normalizeLocation(text)]).toEqual([text, normal])
      expect([text, locationKey(text)]).toEqual([text, key])
    }
    expect(sameLocation('/home/ann', '/home/Ann')).toBe(false)
    expect(sameLocation('c:\\', 'C:\\')).toBe(true)
    expect(sameLocation('C:', 'C:\\')).toBe(false)
    expect(sameLocation('zolt://DRIVE/x/', 'zolt://drive/x')).toBe(true)
    expect(sameLocation('zolt://drive/X', 'zolt://drive/x')).toBe(false)
    expect(sameLocation('', '')).toBe(false)
  })

  it('folds the case of slash paths only on a case-insensitive host', async () => {
    await withHost(false)
    expect(locationKey('/Users/Ann')).toBe('/users/ann')
    expect(normalizeLocation('docs/Sub/')).toBe('docs\\Sub')
  })

  it('decomposes parents, joins names and writes canonical provider locations', async () => {
    await withHost(true)
    const parents: [string, string | null][] = [
      ['/', GUIDE_LOCATION],
      ['/home', '/'],
      ['/home/ann/', '/home'],
      ['C:\\', GUIDE_LOCATION],
      ['C:', GUIDE_LOCATION],
      ['C:\\a\\b', 'C:\\a'],
      ['\\\\host', GUIDE_LOCATION],
      ['\\\\host\\share', GUIDE_LOCATION],
      ['\\\\host\\share\\dir', '\\\\host\\share'],
      ['zolt://root', GUIDE_LOCATION],
      ['zolt://drive', 'zolt://root'],
      ['zolt://drive/a/b', 'zolt://drive/a'],
      [GUIDE_LOCATION, null],
      ['qfd://recycle-bin', null],
      ['', null],
    ]
    for (const [loc, parent] of parents) expect([loc, parentLocation(loc)]).toEqual([loc, parent])
    expect(joinLocation('/', 'etc')).toBe('/etc')
    expect(joinLocation('/home/', 'ann')).toBe('/home/ann')
    expect(joinLocation('C:\\', 'x')).toBe('C:\\x')
    expect(joinLocation('zolt://Drive/a/', 'b')).toBe('zolt://drive/a/b')
    expect(canonicalProviderLocation('zolt://Search/q/?z=1&a=2')).toBe('zolt://search/q?a=2&z=1')
    expect(canonicalProviderLocation('zolt://ROOT/')).toBe('zolt://root')
  })
})

const listing = (path: string, names: string[] = []): PageListing => ({
  path,
  entries: names.map((name) => ({
    name,
    path: `${path}/${name}`,
    kind: 'file',
    isLink: null,
    linkTarget: null,
    size: 1,
    modifiedMs: null,
    providerKind: null,
    relativePath: null,
  })),
  dirCount: 0,
  fileCount: names.length,
  requiredQuery: null,
  error: null,
})

describe('page listings', () => {
  it('joins entry paths to the folder, leaves the absent optional fields absent and notes links', async () => {
    await withHost(true)
    const root = fromNavListing({ path: '/', entries: [{ name: 'etc', kind: 'dir', size: 0, modifiedMs: null }], dirCount: 1, fileCount: 0 }, '/')
    expect(root.entries[0]).toEqual({ name: 'etc', path: '/etc', kind: 'dir', size: 0, modifiedMs: null })
    expect([root.hasLinks, root.dirCount, root.fileCount]).toEqual([false, 1, 0])
    const linked = fromNavListing(
      {
        path: '/d',
        entries: [
          { name: 'l', kind: 'file', isLink: true, linkTarget: '/x', size: 0, modifiedMs: 1 },
          { name: 'f', kind: 'file', size: 2, modifiedMs: 1 },
        ],
      } as never,
      '/d',
    )
    expect(linked.entries.map((e) => [e.path, e.isLink ?? null, e.linkTarget ?? null])).toEqual([
      ['/d/l', true, '/x'],
      ['/d/f', null, null],
    ])
    // Counts the answer leaves out are counted from the entries.
    expect([linked.hasLinks, linked.dirCount, linked.fileCount]).toEqual([true, 0, 2])
    // Entries that are not well formed are read field by field.
    const odd = fromNavListing(
      { path: 'C:\\', entries: [{ name: 'x', kind: 'weird', size: 'big', modifiedMs: 3 } as never], dirCount: 0, fileCount: 1 },
      'C:\\',
    )
    expect(odd.entries[0]).toMatchObject({ path: 'C:\\x', kind: 'file', size: 0, modifiedMs: 3, isLink: null })
  })
})

describe('default location', () => {
  it('takes the default folder asked for at start-up once, and asks afresh after it was dropped', async () => {
    let home = '/home/a'
    const fake = await withHost(true, {
      navigator_default_path: () => ok(home),
      navigator_list: (args) => ok({ path: (args as { path: string }).path, entries: [], dirCount: 0, fileCount: 0 }),
    })
    const asked = () => fake.calls.filter((c) => c === 'navigator_default_path').length
    prefetchStartupDefaultPath()
    home = '/home/b'
    await openDefaultLocation()
    expect([asked(), primaryPaneState.location]).toEqual([1, '/home/a'])
    await openDefaultLocation()
    expect([asked(), primaryPaneState.location]).toEqual([2, '/home/b'])
    prefetchStartupDefaultPath()
    dropStartupDefaultPath()
    home = '/home/c'
    await openDefaultLocation()
    expect([asked(), primaryPaneState.location]).toEqual([4, '/home/c'])
  })
})

describe('listing cache', () => {
  it('holds twelve listings, most recently used last, keyed by location and hidden flag', () => {
    let now = 0
    const cache = new ListingCache(() => now)
    for (let i = 0; i < 12; i++) cache.set(`/d${i}`, false, listing(`/d${i}`))
    cache.get('/d0', false) // touched: survives the next insert
    cache.set('/d12', false, listing('/d12'))
    expect(cache.size).toBe(12)
    expect(cache.get('/d0', false)).not.toBeNull()
    expect(cache.get('/d1', false)).toBeNull()
    expect(cache.get('/d0', true)).toBeNull()
    cache.set('/d0', true, listing('/d0'))
    cache.drop('/d0/')
    expect(cache.get('/d0', false)).toBeNull()
    expect(cache.get('/d0', true)).toBeNull()
    const hit = cache.get('/d3', false)! // /d2 made room for /d0 with hidden files
    now = 44_999
    expect(cache.isFresh(hit)).toBe(true)
    now = 45_000
    expect(cache.isFresh(hit)).toBe(false)
    cache.drop('')
    expect(cache.size).toBe(0)
  })
})

describe('navigateTo', () => {
  let listCalls: string[] = []
  let failNext = false

  beforeEach(async () => {
    listCalls = []
    failNext = false
    await withHost(true, {
      navigator_list: (args) => {
        const { path } = args as { path: string }
        listCalls.push(path)
        if (failNext) return { ok: false, error: `cannot read ${path} (os error 13)` }
        return ok({ path, entries: [{ name: 'a.txt', path: `${path}/a.txt`, kind: 'file', size: 3, modifiedMs: 5 }], dirCount: 0, fileCount: 1 })
      },
      open_recycle_bin_system: () => ok({ success: false, error: 'no trash here' }),
      settings_set: (args) => ok({ version: 1, values: (args as { patch: object }).patch }),
      visit_stats_record: () => ok({ document: { visits: [] }, path: '', openCount: 1 }),
    })
  })

  it('shows a listing cached 40 s ago without a call and reloads one cached 50 s ago', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(1_000_000)
    await navigateTo('/srv/one')
    await navigateTo('/srv/two')
    vi.setSystemTime(1_040_000)
    await navigateTo('/srv/one')
    expect(listCalls).toEqual(['/srv/one', '/srv/two'])
    vi.setSystemTime(1_050_001)
    await navigateTo('/srv/two')
    expect(listCalls).toEqual(['/srv/one', '/srv/two', '/srv/two'])
    expect(primaryPaneState.location).toBe('/srv/two')
  })

  it('stays at the last good folder when another folder fails to list, and shows no rows when that folder fails', async () => {
    await navigateTo('/srv/one')
    failNext = true
    await navigateTo('/srv/locked')
    expect(primaryPaneState.location).toBe('/srv/one')
    expect(primaryPaneState.error).toBeNull()
    expect(primaryPaneState.listing?.path).toBe('/srv/one')
    expect(primaryPaneState.loading).toBe(false)
    // The folder shown fails on a refresh (it was removed): its old rows are not left to be acted on.
    failNext = true
    await navigateTo('/srv/one', { bypassListingCache: true })
    expect(primaryPaneState.location).toBe('/srv/one')
    expect(primaryPaneState.listing).toBeNull()
    expect(primaryPaneState.error).toMatch(/os error 13/)
  })

  it('never lists a relative path from the start folder: it does not exist here, in either pane', async () => {
    await navigateTo('/home/u/Documents')
    listCalls = []
    for (const text of ['Work', 'Sub/deeper', 'C:\\Users']) {
      await navigateTo(text)
      expect(primaryPaneState.location).toBe('/home/u/Documents')
      expect(primaryPaneState.listing?.path).toBe('/home/u/Documents')
      // Said in words; the back end's text is under Details.
      expect(toasts.at(-1)).toMatchObject({ message: `Cannot open “${text}”: The path does not exist.`, details: `Path does not exist: ${text}` })
      await listSecondary(text)
      expect(secondaryPaneState.error).toBe(`Path does not exist: ${text}`)
    }
    expect(listCalls).toEqual([])
  })

  it('goes back to the last good folder when a folder shown from a stale cache fails to list', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(1_000_000)
    const synced: string[] = []
    const release = registerLocationHooks({ syncOpenState: (tab) => void synced.push(tab.path) })
    try {
      await navigateTo('/srv/two')
      await navigateTo('/srv/one')
      vi.setSystemTime(1_050_001)
      failNext = true
      await navigateTo('/srv/two')
      expect(listCalls).toEqual(['/srv/two', '/srv/one', '/srv/two'])
      // The tab, the crumbs and the rows agree: all are the folder that listed last.
      expect([primaryPaneState.location, primaryPaneState.listing?.path, synced.at(-1)]).toEqual(['/srv/one', '/srv/one', '/srv/one'])
      expect([primaryPaneState.error, primaryPaneState.loading]).toEqual([null, false])
      // Why, in words; the system's own text under Details.
      expect(toasts.at(-1)?.message).toBe('Cannot open “/srv/two”: This location could not be read. Reason: permission denied.')
      expect(toasts.at(-1)?.details).toMatch(/os error 13/)
    } finally {
      release()
    }
  })

  it('shows in the second pane the folder asked for last, whichever answer comes last', async () => {
    let release: () => void = () => {}
    const slow = new Promise<void>((r) => (release = r))
    setTransportForTests(
      fakeTransport({
        navigator_list: async (args) => {
          const { path } = args as { path: string }
          if (path === '/slow') await slow
          if (path === '/locked') return { ok: false, error: 'cannot read /locked (os error 13)' }
          return ok({ path, entries: [], dirCount: 0, fileCount: 0 })
        },
      }).transport,
    )
    const first = listSecondary('/slow')
    await listSecondary('/fast')
    release()
    await first
    expect([secondaryPaneState.location, secondaryPaneState.listing?.path, secondaryPaneState.loading]).toEqual(['/fast', '/fast', false])
    await listSecondary('/locked')
    expect([secondaryPaneState.location, secondaryPaneState.listing, secondaryPaneState.error]).toEqual(['/locked', null, 'cannot read /locked (os error 13)'])
  })

  it('lists the trash as rows of the Recycle Bin where the desktop has no trash window, else opens that window', async () => {
    const fake = await withHost(true, {
      navigator_list: (args) => {
        const { path } = args as { path: string }
        if (path === '/t/files') return ok({ path, entries: [{ name: 'old', kind: 'dir', size: 0, modifiedMs: 7 }], dirCount: 1, fileCount: 0 })
        return ok({ path, entries: [{ name: 'a.txt', kind: 'file', size: 3, modifiedMs: 5 }], dirCount: 0, fileCount: 1 })
      },
      open_recycle_bin_system: () => ok({ success: false, error: 'no trash here' }),
      file_ops_recycle_list: () => ok([{ name: 'old', originalPath: '/srv/one/old', recyclePath: '/t/files/old' }]),
      visit_stats_record: () => ok({ document: { visits: [] }, path: '', openCount: 1 }),
    })
    await navigateTo('/srv/one')
    await navigateTo('qfd://recycle-bin')
    expect(primaryPaneState.location).toBe('qfd://recycle-bin')
    expect(primaryPaneState.listing?.entries.map((e) => [e.name, e.path, e.kind, e.relativePath])).toEqual([['old', '/t/files/old', 'dir', '/srv/one']])
    expect(originalPathOf('/t/files/old')).toBe('/srv/one/old')
    // A refresh lists the trash again without asking the desktop.
    const before = fake.calls.filter((c) => c === 'open_recycle_bin_system').length
    await navigateTo('qfd://recycle-bin', { bypassListingCache: true })
    expect(fake.calls.filter((c) => c === 'open_recycle_bin_system').length).toBe(before)

    await withHost(true, {
      navigator_list: (args) => ok({ path: (args as { path: string }).path, entries: [], dirCount: 0, fileCount: 0 }),
      open_recycle_bin_system: () => ok({ success: true, error: null }),
      visit_stats_record: () => ok({ document: { visits: [] }, path: '', openCount: 1 }),
    })
    await navigateTo('/srv/two')
    await navigateTo('qfd://recycle-bin')
    expect(primaryPaneState.location).toBe('/srv/two')
  })

  it('answers an unavailable provider with its error and refuses provider search locations', async () => {
    await navigateTo('zolt://Drive/docs/')
    expect(primaryPaneState.location).toBe('zolt://drive/docs')
    expect(primaryPaneState.error).toBe('Command provider_list not found')
    expect(primaryPaneState.listing).toBeNull()
    await navigateTo('zolt://search/x')
    expect(primaryPaneState.error).toBe('PROVIDER_SEARCH_BLOCKED')
    expect(primaryPaneState.location).toBe('zolt://drive/docs')
    await goUp()
    expect(primaryPaneState.location).toBe('zolt://drive')
  })

  it('drops the late answer of an older navigation', async () => {
    let release: () => void = () => {}
    const slow = new Promise<void>((r) => (release = r))
    const fake = fakeTransport({
      navigator_list: async (args) => {
        const { path } = args as { path: string }
        if (path === '/slow') await slow
        return ok({ path, entries: [], dirCount: 0, fileCount: 0 })
      },
    })
    setTransportForTests(fake.transport)
    const first = navigateTo('/slow')
    await navigateTo('/fast')
    release()
    await first
    expect(primaryPaneState.location).toBe('/fast')
    expect(primaryPaneState.listing?.path).toBe('/fast')
  })

  it('empties the cache when show hidden is toggled', async () => {
    await navigateTo('/srv/one')
    expect(listingCache.size).toBe(1)
    await setShowHidden(true)
    expect(listingCache.size).toBe(0)
  })
})

describe('quick access', () => {
  it('scores visits by count and recency and keeps twelve', () => {
    const now = 100 * 86_400_000
    const visits = [
      { path: '/old', openCount: 5, lastOpenedAt: now - 60 * 86_400_000 },
      { path: '/new', openCount: 1, lastOpenedAt: now },
      { path: '/b', openCount: 2, lastOpenedAt: now - 15 * 86_400_000 },
      { path: '/a', openCount: 2, lastOpenedAt: now - 15 * 86_400_000 },
      ...Array.from({ length: 12 }, (_, i) => ({ path: `/z${i}`, openCount: 0, lastOpenedAt: 0 })),
    ]
    const order = quickAccessOf(visits, now).map((v) => v.path)
    expect(order.slice(0, 4)).toEqual(['/new', '/a', '/b', '/old'])
    expect(order).toHaveLength(12)
  })
})

describe('openProviderItem', () => {
  it('hands only http(s) addresses of an open_url answer to the system opener', async () => {
    const cases: [string, boolean][] = [
      ['https://example.org/a', true],
      ['HTTP://example.org', true],
      ['file:///etc/passwd', false],
      ['javascript:alert(1)', false],
      ['smb://host/share', false],
    ]
    for (const [url, opens] of cases) {
      const fake = await withHost(true, {
        provider_resolve: () => ok({ uri: 'zolt://web/a', localPath: null, action: 'open_url', actionArgs: { url }, error: null }),
      })
      const opened = openProviderItem('zolt://web/a')
      if (opens) await expect(opened).resolves.toBeUndefined()
      else await expect(opened).rejects.toThrow('This provider item cannot be opened yet.')
      expect(fake.calls.includes('shell:opener.openUrl')).toBe(opens)
    }
  })

  it('refuses a download whose local path is blank', async () => {
    for (const localPath of [null, '', '   ', '\t\n']) {
      await withHost(true, {
        provider_resolve: () => ok({ uri: 'zolt://drive/a', localPath: null, action: 'download', actionArgs: {}, error: null }),
        provider_download: () => ok({ uri: 'zolt://drive/a', localPath, backend: 'drive', size: 0, ok: true, truncated: false, action: null, error: null }),
      })
      await expect(openProviderItem('zolt://drive/a')).rejects.toThrow('Download did not return a local path')
    }
  })

  it('passes the title of the location, or none when it is absent or empty', async () => {
    const cases: [string, string | null][] = [
      ['zolt://search/x?q=a&title=Big+Buck%20Bunny', 'Big Buck Bunny'],
      ['zolt://search/x?title=', null],
      ['zolt://search/x?q=a', null],
      ['zolt://search/x', null],
    ]
    for (const [uri, title] of cases) {
      const fake = await withHost(true, {
        provider_resolve: () => ok({ uri, localPath: null, action: 'push_to_downloads', actionArgs: { magnetUrl: ' magnet:?xt=urn:btih:1 ' }, error: null }),
        open_torrent_target: () => ok({ success: true, error: null }),
      })
      await openProviderItem(uri)
      const sent = fake.log.find((c) => c.cmd === 'open_torrent_target')
      expect([uri, sent?.args]).toEqual([uri, { url: 'magnet:?xt=urn:btih:1', title }])
    }
  })
})
