// The page's reading of links in a listing. The back end lists a symbolic link as a file of size 0 with its
// target; here a link whose target is a folder is shown, sorted and counted as a folder (it keeps its link
// emblem), and a link whose target is missing is marked broken. Targets are looked up in their parent's
// listing, one listing per parent folder, so a folder full of links costs a few requests and never walks a
// target's contents.
import { navigatorList } from '../../ipc/navigator'
import { locationKey, parentLocation } from './locationRules'
import { countEntries, fromNavListing, type PageEntry, type PageListing } from './pageListing'

export type LinkTargetKind = 'dir' | 'file' | 'missing'
type ListFolder = (path: string) => Promise<PageEntry[] | null>

// At most this many parent folders are listed for one listing; further links stay as listed.
const MAX_PARENTS = 32
// Links to links are followed this many steps.
const MAX_HOPS = 4

const listWithHidden: ListFolder = async (path) => {
  const r = await navigatorList(path, true)
  if (!r.ok || !Array.isArray(r.value?.entries)) return null
  return fromNavListing(r.value, path).entries
}

// What each target is, by target path.
export async function readLinkTargets(targets: string[], list: ListFolder = listWithHidden): Promise<Map<string, LinkTargetKind>> {
  const out = new Map<string, LinkTargetKind>()
  const parents = new Map<string, Promise<Map<string, PageEntry> | null>>()
  const lookUp = (target: string) => {
    const parent = parentLocation(target)
    if (!parent) return Promise.resolve(null)
    const key = locationKey(parent)
    let pending = parents.get(key)
    if (!pending) {
      if (parents.size >= MAX_PARENTS) return Promise.resolve(undefined)
      pending = list(parent).then((entries) => (entries ? new Map(entries.map((e) => [locationKey(e.path ?? ''), e])) : null))
      parents.set(key, pending)
    }
    return pending
  }
  const resolve = async (target: string): Promise<LinkTargetKind | null> => {
    let current = target
    for (let hop = 0; hop < MAX_HOPS; hop++) {
      const byPath = await lookUp(current)
      if (byPath === undefined) return null
      if (byPath === null) return 'missing'
      const found = byPath.get(locationKey(current))
      if (!found) return 'missing'
      if (found.isLink !== true) return found.kind === 'dir' ? 'dir' : 'file'
      if (!found.linkTarget) return 'missing'
      current = found.linkTarget
    }
    return null
  }
  for (const target of new Set(targets)) {
    const kind = await resolve(target)
    if (kind) out.set(target, kind)
  }
  return out
}

const isSymlink = (e: PageEntry) => e.isLink === true && !!e.linkTarget && e.linkTarget.startsWith('/')

// The listing with its links read, or null when it has no links (or none could be read).
export async function withLinksRead(listing: PageListing, list?: ListFolder): Promise<PageListing | null> {
  if (listing.hasLinks === false) return null
  const links = listing.entries.filter(isSymlink)
  if (!links.length) return null
  const kinds = await readLinkTargets(
    links.map((e) => e.linkTarget as string),
    list,
  )
  if (!kinds.size) return null
  let changed = false
  const entries = listing.entries.map((e) => {
    if (!isSymlink(e)) return e
    const kind = kinds.get(e.linkTarget as string)
    if (kind === 'dir' && e.kind !== 'dir') {
      changed = true
      return { ...e, kind: 'dir' as const, size: 0 }
    }
    if (kind === 'missing' && !e.linkBroken) {
      changed = true
      return { ...e, linkBroken: true }
    }
    return e
  })
  return changed ? { ...listing, entries, ...countEntries(entries) } : null
}
