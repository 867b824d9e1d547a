import { describe, expect, it } from 'vitest'
import { withLinksRead } from '../locations/linkReading'
import { fromNavListing, type PageEntry, type PageListing } from '../locations/pageListing'
import type { NavListing } from '../../ipc/navigator'
import { typeLabel } from '../viewState'
import { unreachableLinkMessageKey } from '../locations/opening'
import { formatSize } from './rows'
import { formatBytes } from '../../i18n/byteSizes'

const e = (path: string, kind: 'dir' | 'file', linkTarget: string | null = null, size = 0): PageEntry => ({
  name: path.split('/').pop()!,
  path,
  kind,
  isLink: linkTarget !== null,
  linkTarget,
  size,
  modifiedMs: null,
  providerKind: null,
  relativePath: null,
})

describe('links in a listing', () => {
  it('reads links to folders as folders, marks broken links, follows a link to a link, and lists each parent once', async () => {
    const folders: Record<string, PageEntry[]> = {
      '/data': [e('/data/music', 'dir'), e('/data/notes.txt', 'file', null, 42), e('/data/latest', 'file', '/data/music')],
      '/': [e('/home', 'dir')],
    }
    const listed: string[] = []
    const list = async (p: string) => {
      listed.push(p)
      return folders[p] ?? null
    }
    const listing = {
      path: '/home/u',
      entries: [
        e('/home/u/Music', 'file', '/data/music'),
        e('/home/u/notes', 'file', '/data/notes.txt'),
        e('/home/u/gone', 'file', '/data/deleted'),
        e('/home/u/chain', 'file', '/data/latest'),
        e('/home/u/nowhere', 'file', '/no/such/place'),
        e('/home/u/plain', 'file'),
        e('/home/u/up', 'file', '/home/u/..'),
        e('/home/u/top', 'file', '/'),
      ],
      dirCount: 0,
      fileCount: 8,
      requiredQuery: null,
      error: null,
    } as PageListing
    const read = await withLinksRead(listing, list)
    expect(read!.entries.map((x) => [x.name, x.kind, x.linkBroken === true, x.size])).toEqual([
      ['Music', 'dir', false, 0],
      ['notes', 'file', false, 42],
      ['gone', 'file', true, 0],
      ['chain', 'dir', false, 0],
      ['nowhere', 'file', true, 0],
      ['plain', 'file', false, 0],
      ['up', 'dir', false, 0],
      ['top', 'dir', false, 0],
    ])
    // Read here, a link to a file has its size; the others have none.
    expect(read!.entries.map((x) => formatSize(x))).toEqual(['—', formatBytes(42), '—', '—', '—', formatBytes(0), '—', '—'])
    expect(read!.dirCount).toBe(4)
    expect(listed.sort()).toEqual(['/', '/data', '/no/such'])
    // The back end's records are left as they came.
    expect(listing.entries[0].kind).toBe('file')
  })
})

describe('links the back end has read', () => {
  // The answer of a folder holding a link to a folder, to a file, a dangling link and a loop, as the
  // back end writes it: links are files of size 0 with what their targets are beside them.
  const answer = {
    path: '/t',
    entries: [
      { name: 'docs', kind: 'dir', size: 0, modifiedMs: null },
      { name: 'b.txt', kind: 'file', size: 2, modifiedMs: null },
      { name: 'dangling', kind: 'file', isLink: true, linkTarget: '/t/missing', linkTargetError: 'LINK_TARGET_MISSING', size: 0, modifiedMs: null },
      { name: 'loop1', kind: 'file', isLink: true, linkTarget: '/t/loop2', linkTargetError: 'LINK_TARGET_LOOP', size: 0, modifiedMs: null },
      { name: 'to-docs', kind: 'file', isLink: true, linkTarget: '/t/docs', linkTargetKind: 'dir', size: 0, modifiedMs: null },
      { name: 'to-file', kind: 'file', isLink: true, linkTarget: '/t/b.txt', linkTargetKind: 'file', linkTargetSize: 2, size: 0, modifiedMs: null },
    ],
    dirCount: 1,
    fileCount: 5,
  } as unknown as NavListing

  it('shows a link to a folder as a folder, a link to a file with its size and a loop as a link loop, with no request', async () => {
    const listing = fromNavListing(structuredClone(answer), '/t')
    const t = (key: string) => key
    expect(listing.entries.map((x) => [x.name, x.kind, x.size, x.linkBroken === true, typeLabel(x, t)])).toEqual([
      ['docs', 'dir', 0, false, 'navigator.typeFolder'],
      ['b.txt', 'file', 2, false, 'navigator.typeFileExt'],
      ['dangling', 'file', 0, true, 'navigator.typeBrokenLink'],
      ['loop1', 'file', 0, true, 'navigator.typeLinkLoop'],
      ['to-docs', 'dir', 0, false, 'navigator.typeFolder'],
      ['to-file', 'file', 2, false, 'navigator.typeFile'],
    ])
    expect([listing.dirCount, listing.fileCount]).toEqual([2, 4])
    const listed: string[] = []
    expect(await withLinksRead(listing, async (p) => (listed.push(p), []))).toBeNull()
    expect(listed).toEqual([])
  })

  // The size column: a link to a file shows the file's size, a link to a folder none (as a folder), a link
  // that cannot be reached none.
  it('gives a link the size of the file it opens and no size otherwise', () => {
    const listing = fromNavListing(structuredClone(answer), '/t')
    expect(Object.fromEntries(listing.entries.map((x) => [x.name, formatSize(x)]))).toEqual({
      docs: '—',
      'b.txt': formatBytes(2),
      dangling: '—',
      loop1: '—',
      'to-docs': '—',
      'to-file': formatBytes(2),
    })
  })

  it('opening a link that cannot be reached says why', () => {
    expect(unreachableLinkMessageKey('LINK_TARGET_LOOP')).toBe('navigator.linkTargetLoop')
    expect(unreachableLinkMessageKey('LINK_TARGET_DENIED')).toBe('navigator.linkTargetDenied')
    expect(unreachableLinkMessageKey('LINK_TARGET_MISSING')).toBe('navigator.linkTargetMissing')
    expect(unreachableLinkMessageKey(undefined)).toBe('navigator.linkTargetMissing')
  })
})
