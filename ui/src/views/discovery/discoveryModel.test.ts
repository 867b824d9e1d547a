import { describe, expect, it } from 'vitest'
import { buildPlatformCatalog, catalogs, LANGS, type Catalog } from '../../i18n'
import { blacklistLines, engineKeyOf, hitFolder, hitPath, hitsAfter, parentFolder, routeQuery } from './discoveryModel'

describe('discovery view rules', () => {
  it.each([
    ['  report ', 'report'],
    ['   ', ''],
    [['', 'x'], ''],
    [[null, ' y '], 'y'],
    [undefined, ''],
  ])('route query %j gives %j', (value, expected) => {
    expect(routeQuery(value)).toBe(expected)
  })

  it('sends only the non-blank exclusion lines and opens a file through its folder', () => {
    expect(blacklistLines('  \r\n\n \t')).toEqual([])
    expect(blacklistLines(' /a \r\n/b\n')).toEqual(['/a', '/b'])
    expect(parentFolder('/srv/a/file.txt')).toBe('/srv/a')
    expect(parentFolder('/top.txt')).toBe('/')
  })

  it('takes a hit path in the host form, byte for byte here, and its folder', () => {
    expect(hitPath({ path: '/srv/a b /x ' })).toBe('/srv/a b /x ')
    expect(hitPath({ path: 'C:/Data/a.txt' })).toBe('C:\\Data\\a.txt')
    expect(hitFolder({ name: 'x ', path: '/srv/a b /x ', isDir: false })).toBe('/srv/a b ')
    expect(hitFolder({ name: 'a b ', path: '/srv/a b ', isDir: true })).toBe('/srv/a b ')
  })

  it.each([
    [{ activeEngine: 'spotlight' }, 'none', 'spotlight'],
    [{ activeEngine: 'unavailable' }, 'plocate', 'everything'],
    [null, 'plocate', 'spotlight'],
    [null, 'everything', 'everything'],
  ])('engine of status %j on a host with %s: %s', (status, host, key) => {
    expect(engineKeyOf(status, host)).toBe(key)
  })

  // On this host the engine is the locate database, whichever key names it, and no text of the view
  // sends the user to another host's engine.
  it.each(LANGS)('%s: on Linux the view names the locate database', (lang) => {
    const linux = buildPlatformCatalog(catalogs[lang], 'linux').discovery as Catalog
    const engines = linux.engines as Catalog
    expect(engines.spotlight).toMatch(/plocate/)
    expect(engines.everything).toBe(engines.spotlight)
    const texts = JSON.stringify(linux)
    expect(texts).not.toMatch(/Spotlight|Everything|voidtools|\bPC\b/)
  })
})

describe('hits after an operation of the page', () => {
  const hits = [
    { name: 'a.txt', path: '/srv/a.txt', isDir: false },
    { name: 'dir', path: '/srv/dir', isDir: true },
    { name: 'inner ', path: '/srv/dir/inner ', isDir: false },
    { name: 'kept', path: '/srv/kept', isDir: false },
  ]
  it.each([
    ['a deleted hit goes', { removed: ['/srv/a.txt'], moved: [] }, ['/srv/dir', '/srv/dir/inner ', '/srv/kept']],
    ['a deleted folder takes the hits inside it', { removed: ['/srv/dir'], moved: [] }, ['/srv/a.txt', '/srv/kept']],
    [
      'a moved hit names its new place',
      { removed: [], moved: [{ from: '/srv/a.txt', to: '/x/b.txt' }] },
      ['/x/b.txt', '/srv/dir', '/srv/dir/inner ', '/srv/kept'],
    ],
    [
      'a renamed folder moves the hits inside it',
      { removed: [], moved: [{ from: '/srv/dir', to: '/srv/dir2' }] },
      ['/srv/a.txt', '/srv/dir2', '/srv/dir2/inner ', '/srv/kept'],
    ],
    // "/srv/dir " is another entry than "/srv/dir".
    ['a twin with a blank is another entry', { removed: ['/srv/dir '], moved: [] }, ['/srv/a.txt', '/srv/dir', '/srv/dir/inner ', '/srv/kept']],
  ])('%s', (_what, change, paths) => {
    expect(hitsAfter(hits, change).map((h) => h.path)).toEqual(paths)
  })

  it('gives a moved hit its new name and keeps the names of the hits inside a moved folder', () => {
    const after = hitsAfter(hits, {
      removed: [],
      moved: [
        { from: '/srv/a.txt', to: '/srv/b.txt' },
        { from: '/srv/dir', to: '/y/d' },
      ],
    })
    expect(after.map((h) => h.name)).toEqual(['b.txt', 'd', 'inner ', 'kept'])
  })
})
