import { describe, expect, it } from 'vitest'
import { buildPlatformCatalog, catalogs, LANGS, type Catalog } from '../../i18n'
import { blacklistLines, engineKeyOf, hitFolder, hitPath, parentFolder, routeQuery } from './discoveryModel'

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
