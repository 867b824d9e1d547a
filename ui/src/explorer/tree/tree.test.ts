import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { driveCapacity, driveCard, lastSegment, networkPlaces } from '../guide/guideModel'
import { primaryPaneState, resetPanesForTests, setPaneListing } from '../locations'
import FolderTreeBranch from './FolderTreeBranch.vue'
import { childrenFromListings, isStrictlyUnder, treeChildren, treeDriveLabel, treeKey } from './treeModel'
import { resetCapabilitiesForTests } from '../../platform/platformCapabilities'

const t = (key: string, named?: Record<string, unknown>) => `${key}${named ? JSON.stringify(named) : ''}`

afterEach(() => {
  resetCapabilitiesForTests()
  resetPanesForTests()
  setTransportForTests(null)
  vi.useRealTimers()
})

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

describe('folder tree branch', () => {
  const dir = (name: string) => ({ name, kind: 'dir', size: 0, modifiedMs: null })
  // /w holds 40 folders s00 … s39 and a link to s01; each of them holds one folder "sub", except s05.
  function answer(path: string) {
    if (path === '/w') {
      const entries = [...Array.from({ length: 40 }, (_, i) => dir(`s${String(i).padStart(2, '0')}`))]
      entries.push({ name: 'to-s01', kind: 'file', isLink: true, linkTarget: '/w/s01', linkTargetKind: 'dir', size: 0, modifiedMs: null } as never)
      return { path, entries, dirCount: 40, fileCount: 1 }
    }
    return { path, entries: path === '/w/s05' ? [] : [dir('sub')], dirCount: path === '/w/s05' ? 0 : 1, fileCount: 0 }
  }
  const branch = (w: ReturnType<typeof mount>, path: string) => w.find(`.tree-branch[data-entry-path="${path}"] > .tree-row`)

  it('lists a folder only when its branch opens, and the siblings of the way down not at all', async () => {
    vi.useFakeTimers()
    const fake = fakeTransport({ navigator_list: (args) => ok(answer((args as { path: string }).path)) })
    setTransportForTests(fake.transport)
    primaryPaneState.location = '/w/s07'
    const w = mount(FolderTreeBranch, { props: { path: '/w', label: 'w' }, global: { plugins: [i18n] } })
    // Frames, idle time and the answers: the branch above the location opens and lists its folder.
    await vi.advanceTimersByTimeAsync(10_000)
    const listed = () => fake.log.filter((c) => c.cmd === 'navigator_list').map((c) => (c.args as { path: string }).path)
    expect(listed()).toEqual(['/w'])
    // 40 folders and the link to a folder, each with its expander until it is known to be empty.
    expect(w.findAll('.tree-branch .tree-branch')).toHaveLength(41)
    expect(branch(w, '/w/to-s01').attributes('aria-expanded')).toBe('false')
    expect(branch(w, '/w/s05').attributes('aria-expanded')).toBe('false')

    // Opening a branch lists it once; closing and opening it again asks nothing more.
    await branch(w, '/w/s03').find('.tree-twist').trigger('click')
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.find('.tree-branch[data-entry-path="/w/s03/sub"]').exists()).toBe(true)
    await branch(w, '/w/s03').find('.tree-twist').trigger('click')
    await branch(w, '/w/s03').find('.tree-twist').trigger('click')
    await vi.advanceTimersByTimeAsync(1000)
    expect(listed()).toEqual(['/w', '/w/s03'])
    // A leaf loses its expander once it is listed; a folder the explorer shows is known without a request.
    await branch(w, '/w/s05').find('.tree-twist').trigger('click')
    await vi.advanceTimersByTimeAsync(1000)
    expect(branch(w, '/w/s05').find('.tree-twist--none').exists()).toBe(true)
    setPaneListing('primary', { path: '/w/s09', entries: [], dirCount: 0, fileCount: 0, requiredQuery: null, error: null })
    await vi.advanceTimersByTimeAsync(1000)
    expect(branch(w, '/w/s09').find('.tree-twist--none').exists()).toBe(true)
    expect(listed()).toEqual(['/w', '/w/s03', '/w/s05'])
    w.unmount()
  })

  it("takes a branch's subfolders from a pane listing of its folder", () => {
    const c = new Intl.Collator(undefined, { sensitivity: 'base' })
    const listing = {
      path: '/a/',
      entries: [{ name: 'x', path: '/a/x', kind: 'dir' as const, size: 0, modifiedMs: null }],
      dirCount: 1,
      fileCount: 0,
      requiredQuery: null,
      error: null,
    }
    expect(childrenFromListings('/a', [null, listing], c)).toEqual([{ name: 'x', path: '/a/x' }])
    expect(childrenFromListings('/b', [listing], c)).toBeNull()
  })
})
