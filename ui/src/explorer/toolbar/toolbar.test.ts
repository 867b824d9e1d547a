import { afterEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { bindAddressLocation, pasteInto, resolveTypedLocation } from './address'
import { breadcrumbSegments, stripQuotePairs } from './breadcrumbs'
import { labelsToHide } from './toolbarLabels'
import { canGoBack, canGoForward, historyKey, historyState, navigateBackWith, navigateForwardWith, recordHistory, resetHistoryForTests } from './history'

const crumbs = (location: string) => breadcrumbSegments(location, 'This PC', 'All providers').map((s) => [s.label, s.path])

describe('breadcrumbs', () => {
  it.each([
    ['', []],
    ['qfd://guide', []],
    ['/', [['/', '/']]],
    [
      '/home/ana/My Files/',
      [
        ['/', '/'],
        ['home', '/home'],
        ['ana', '/home/ana'],
        ['My Files', '/home/ana/My Files'],
      ],
    ],
    [
      '\\\\S\\H\\A',
      [
        ['\\\\S', '\\\\S'],
        ['H', '\\\\S\\H'],
        ['A', '\\\\S\\H\\A'],
      ],
    ],
    ['C:\\', [['C:', 'C:\\']]],
    [
      'c:/Users/Ana',
      [
        ['c:', 'c:\\'],
        ['Users', 'c:\\Users'],
        ['Ana', 'c:\\Users\\Ana'],
      ],
    ],
    ['qfd://recycle-bin', [['recycle-bin', 'qfd://recycle-bin']]],
    ['zolt://', [['All providers', 'zolt://root']]],
    [
      'zolt://S3/my%20bucket/dir/?b=2&a=1',
      [
        ['All providers', 'zolt://root'],
        ['s3', 'zolt://s3'],
        ['my bucket', 'zolt://s3/my%20bucket'],
        ['dir', 'zolt://s3/my%20bucket/dir?a=1&b=2'],
      ],
    ],
    [
      'zolt://web/%E0%A4',
      [
        ['All providers', 'zolt://root'],
        ['web', 'zolt://web'],
        ['%E0%A4', 'zolt://web/%E0%A4'],
      ],
    ],
  ])('%s', (location, rest) => {
    expect(crumbs(location)).toEqual([['This PC', 'qfd://guide'], ...rest])
  })
})

describe('address text', () => {
  it.each([
    ['"/home/ana/%USER%"', '/home/ana/%USER%'],
    ['  \u201c/srv/data\u201d ', '/srv/data'],
    ['"\'/a b\'"', '/a b'],
    ['\u2018/x\u2019', '/x'],
    ['"', '"'],
    ['"/unbalanced', '"/unbalanced'],
  ])('%j is read as %j', (typed, path) => {
    expect(stripQuotePairs(typed)).toBe(path)
  })

  it('pastes a quoted path without its quotes, the caret after it', () => {
    expect(pasteInto('/srv/old', 0, 8, '\u201c/home/ana/Docs\u201d')).toEqual({ text: '/home/ana/Docs', caret: 14 })
    expect(pasteInto('ab', 1, 1, '"x"')).toEqual({ text: 'axb', caret: 2 })
  })
})

describe('history', () => {
  afterEach(resetHistoryForTests)

  it('goes back and forward; a new navigation empties the forward list', async () => {
    let current = '/a'
    const nav = {
      currentLocation: () => current,
      showExplorerRoute: async () => {},
      navigateTo: async (l: string) => {
        recordHistory(current, l) // the explorer records every navigation; history moves are suppressed
        current = l
      },
    }
    await nav.navigateTo('/b')
    await nav.navigateTo('/c')
    await navigateBackWith(nav)
    expect(current).toBe('/b')
    expect([...historyState.back, '|', ...historyState.forward]).toEqual(['/a', '|', '/c'])
    await navigateForwardWith(nav)
    expect(current).toBe('/c')
    await navigateBackWith(nav)
    await nav.navigateTo('/d')
    expect(canGoForward()).toBe(false)
    expect(historyState.back).toEqual(['/a', '/b'])
  })

  it('lifts the suppression when the navigation fails', async () => {
    recordHistory('/a', '/b')
    const failing = {
      currentLocation: () => '/b',
      showExplorerRoute: async () => {},
      navigateTo: async () => {
        throw new Error('x')
      },
    }
    await expect(navigateBackWith(failing)).rejects.toThrow('x')
    expect(historyState.suppressed).toBe(false)
    expect(canGoBack()).toBe(false)
  })

  it.each([
    ['C:\\Users\\Ana', 'c:/users/ana/', true],
    ['/home/ana', '/home/ana/', true],
    ['/home/ana', '/home/Ana', false],
    ['zolt://S3/bucket/', 'zolt://s3/bucket', true],
    ['zolt://s3/Bucket', 'zolt://s3/bucket', false],
    ['qfd://Guide/', 'qfd://guide', true],
  ])('%s and %s are one entry: %s', (a, b, same) => {
    expect(historyKey(a) === historyKey(b)).toBe(same)
    resetHistoryForTests()
    recordHistory(a, b)
    expect(historyState.back.length).toBe(same ? 0 : 1)
  })

  it('trims what was typed, expands every reference form through the back end and leads relative paths from the folder shown', async () => {
    const sent: string[] = []
    setTransportForTests(
      fakeTransport({ navigator_expand_path: (a) => (sent.push((a as { path: string }).path), ok(`/expanded/${(a as { path: string }).path}`)) }).transport,
    )
    bindAddressLocation(() => '/srv/data/')
    try {
      expect(await resolveTypedLocation('  /plain/name ')).toBe('/plain/name')
      expect(await resolveTypedLocation('$HOME/x')).toBe('/expanded/$HOME/x')
      expect(await resolveTypedLocation('${XDG_DATA_HOME}')).toBe('/expanded/${XDG_DATA_HOME}')
      expect(await resolveTypedLocation('%USER%')).toBe('/expanded/%USER%')
      expect(await resolveTypedLocation('..')).toBe('/srv/data/..')
      expect(await resolveTypedLocation('./b')).toBe('/srv/data/./b')
      // Any relative path leads from the folder shown, not from the program's start folder.
      expect(await resolveTypedLocation('..name')).toBe('/srv/data/..name')
      expect(await resolveTypedLocation(' Work ')).toBe('/srv/data/Work')
      expect(await resolveTypedLocation('"Sub/two words"')).toBe('/srv/data/Sub/two words')
      for (const absolute of ['/etc', 'zolt://s3/bucket', 'qfd://guide', 'C:\\Users', '\\\\srv\\share', 'https://x.org/a'])
        expect(await resolveTypedLocation(absolute)).toBe(absolute)
      expect(sent).toEqual(['$HOME/x', '${XDG_DATA_HOME}', '%USER%'])
      bindAddressLocation(() => '/')
      expect(await resolveTypedLocation('Work')).toBe('/Work')
      // Where no folder is shown there is nothing to lead from: the text stays, and the explorer says
      // that it does not exist.
      bindAddressLocation(() => 'qfd://guide')
      expect(await resolveTypedLocation('Work')).toBe('Work')
    } finally {
      setTransportForTests(null)
      bindAddressLocation(() => '')
    }
  })
})

describe('toolbar labels', () => {
  const labels = [
    { id: 'sort', width: 50 },
    { id: 'group', width: 80 },
    { id: 'view', width: 60 },
  ]
  it.each([
    [500, [], false],
    [410, ['group'], false],
    [350, ['group', 'view'], false],
    [300, ['group', 'view', 'sort'], false],
    [250, ['group', 'view', 'sort'], true],
  ])('at %i px hides %j (wraps: %s)', (available, hidden, overflow) => {
    const fit = labelsToHide(300, labels, available)
    expect([[...fit.hide], fit.overflow]).toEqual([hidden, overflow])
  })
})
