// The page's reading of links in a listing. The back end lists a symbolic link as a file of size 0 with its
// target; here a link whose target is a folder is shown, sorted and counted as a folder (it keeps its link
// emblem), and a link whose target is missing is marked broken. Targets are looked up in their parent's
// listing, one listing per parent folder, so a folder full of links costs a few requests and never walks a
// target's contents.
import { navigatorList } from '../../ipc/navigator'
import { locationKey, normalizeLocation, parentLocation } from '../../platform/locationRules'
import { countEntries, fromNavListing, linkFieldsRead, type PageEntry, type PageListing } from './pageListing'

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

export interface LinkTargetInfo {
  kind: LinkTargetKind
  // The size of a file target, as its own folder lists it.
  size: number
}

// What each target is, by target path. A target is looked up by its written form, "." and ".." resolved
// ("up -> .." is the folder above the link).
export async function readLinkTargets(targets: string[], list: ListFolder = listWithHidden): Promise<Map<string, LinkTargetInfo>> {
  const out = new Map<string, LinkTargetInfo>()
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
  const resolve = async (target: string): Promise<LinkTargetInfo | null> => {
    let current = target
    for (let hop = 0; hop < MAX_HOPS; hop++) {
      // The root has no parent to list it: it is a folder.
      if (normalizeLocation(current) === '/') return { kind: 'dir', size: 0 }
      const byPath = await lookUp(current)
      if (byPath === undefined) return null
      if (byPath === null) return { kind: 'missing', size: 0 }
      const found = byPath.get(locationKey(current))
      if (!found) return { kind: 'missing', size: 0 }
      if (found.isLink !== true) return found.kind === 'dir' ? { kind: 'dir', size: 0 } : { kind: 'file', size: found.size ?? 0 }
      if (!found.linkTarget) return { kind: 'missing', size: 0 }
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

// The links whose targets are still to be read: the back end says what a listed link's target is, so this
// is left for answers that do not (older ones, and entries of other sources).
const isSymlink = (e: PageEntry) => e.isLink === true && !!e.linkTarget && e.linkTarget.startsWith('/') && !linkFieldsRead(e)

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
    const info = kinds.get(e.linkTarget as string)
    if (info?.kind === 'dir') {
      changed = true
      return { ...e, kind: 'dir' as const, size: 0, linkTargetKind: 'dir' as const }
    }
    if (info?.kind === 'missing' && !e.linkBroken) {
      changed = true
      return { ...e, linkBroken: true }
    }
    // A link to a file shows the size of the file it opens.
    if (info?.kind === 'file') {
      changed = true
      return { ...e, size: info.size, linkTargetKind: 'file' as const }
    }
    return e
  })
  return changed ? { ...listing, entries, ...countEntries(entries) } : null
}
