import { describe, expect, it } from 'vitest'
import { withLinksRead } from './linkReading'
import type { PageEntry, PageListing } from './pageListing'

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
    expect(read!.dirCount).toBe(4)
    expect(listed.sort()).toEqual(['/', '/data', '/no/such'])
    // The back end's records are left as they came.
    expect(listing.entries[0].kind).toBe('file')
  })
})
