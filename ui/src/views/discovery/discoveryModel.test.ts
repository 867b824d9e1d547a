import { describe, expect, it } from 'vitest'
import { blacklistLines, parentFolder, routeQuery } from './discoveryModel'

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
})
