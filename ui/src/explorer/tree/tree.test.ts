import { afterEach, describe, expect, it } from 'vitest'
import { driveCapacity, driveCard, lastSegment, networkPlaces } from '../guide/guideModel'
import { isStrictlyUnder, treeChildren, treeDriveLabel, treeKey } from './treeModel'
import { resetCapabilitiesForTests } from '../../stores/platformCapabilities'

const t = (key: string, named?: Record<string, unknown>) => `${key}${named ? JSON.stringify(named) : ''}`

afterEach(() => resetCapabilitiesForTests())

describe('folder tree rules', () => {
  it('lists subfolders by name and leaves the kernel folders of the root out', () => {
    const c = new Intl.Collator(undefined, { sensitivity: 'base' })
    const at = (dir: string, names: string[]) => names.map((n) => ({ name: n, path: `${dir === '/' ? '' : dir}/${n}`, kind: n.includes('.') ? 'file' : 'dir' }))
    expect(treeChildren('/', at('/', ['usr', 'proc', 'home', 'sys', 'dev', 'a.txt']), c).map((x) => x.name)).toEqual(['home', 'usr'])
    expect(treeChildren('/srv', at('/srv', ['proc', 'Beta', 'alpha']), c).map((x) => x.name)).toEqual(['alpha', 'Beta', 'proc'])
  })

  it('shortens a drive root to its letter so C:\\ and C: highlight the same row', () => {
    expect(treeKey('C:\\')).toBe('c:')
    expect(treeKey('C:')).toBe(treeKey('C:\\'))
  })

  it.each([
    ['C:\\Users\\ann\\Documents', 'C:\\', true],
    ['C:\\Users\\ann', 'C:\\Users', true],
    ['C:\\Users', 'C:\\Users', false],
    ['C:\\Usersx', 'C:\\Users', false],
    ['/home/ann/docs', '/', true],
    ['/home/ann/docs', '/home/ann', true],
    ['/home/annex', '/home/ann', false],
    ['/home/Ann/docs', '/home/ann', false],
    ['qfd://guide', '/', false],
  ])('%s strictly under %s: %s', (location, branch, expected) => {
    expect(isStrictlyUnder(location, branch)).toBe(expected)
  })

  it('labels drives by letter, by a distinct label, or (mount points) by label or path', () => {
    expect(treeDriveLabel({ letter: 'C', label: 'c', path: 'C:\\', kind: 'fixed' }, t)).toBe('guide.drive{"letter":"C"}')
    expect(treeDriveLabel({ letter: 'D', label: 'Data', path: 'D:\\', kind: 'fixed' }, t)).toBe('guide.driveNamed{"letter":"D","label":"Data"}')
    expect(treeDriveLabel({ letter: '', label: '', path: '/', kind: 'fixed' }, t)).toBe('/')
    expect(treeDriveLabel({ letter: '', label: 'USB', path: '/media/usb', kind: 'removable' }, t)).toBe('USB')
  })
})

describe('guide cards', () => {
  it('picks the drive kind table and treats a missing kind as unknown', () => {
    expect(driveCard({ letter: 'E', label: '', path: 'E:\\', kind: 'removable' }, t)).toMatchObject({ icon: 'usbDrive', tone: 'drive-removable' })
    expect(driveCard({ letter: 'C', label: 'C', path: 'C:\\', kind: 'fixed' }, t).label).toBe('guide.drive{"letter":"C"}')
    expect(driveCard({ letter: 'Z', label: '', path: 'Z:\\', kind: 'weird' }, t)).toMatchObject({ icon: 'hardDrive', tone: 'drive-unknown' })
  })

  it('marks a drive used 91 % as critical and shows no bar without a total', () => {
    expect(driveCapacity({ freeBytes: 9, totalBytes: 100 }, t)).toMatchObject({ percent: 91, critical: true })
    expect(driveCapacity({ freeBytes: 50, totalBytes: 100 }, t)?.critical).toBe(false)
    expect(driveCapacity({ freeBytes: 0, totalBytes: 0 }, t)).toBeNull()
  })

  it('shows a share once when both sources name it in different case, and labels cards by their last segment', () => {
    const places = [{ name: 'Share', path: '\\\\SERVER\\Share' }]
    const shares = [
      { name: 'share', path: '\\\\server\\share' },
      { name: 'b', path: '\\\\server\\b' },
    ]
    expect(networkPlaces(places, shares).map((p) => p.name)).toEqual(['Share', 'b'])
    expect(lastSegment('C:\\Users\\ann\\')).toBe('ann')
    expect(lastSegment('/')).toBe('/')
  })
})
