// The page's own form of a listing, shared by folder and provider listings.
import type { NavListing } from '../../ipc/navigator'
import type { ProviderListing } from '../../ipc/providers'
import { canonicalProviderLocation, joinLocation, PROVIDER_ROOT } from '../../platform/locationRules'

// The optional fields are left out of a folder listing's entries where the back end sends none (see
// fromNavListing); absent and null mean the same.
export interface PageEntry {
  name: string
  path: string
  kind: 'dir' | 'file'
  isLink?: boolean | null
  linkTarget?: string | null
  size: number
  modifiedMs: number | null
  providerKind?: string | null
  relativePath?: string | null
  // What a link's target is, as the back end read it: "dir" or "file" (with the file's size), or the code
  // of why it cannot be reached (LINK_TARGET_LOOP, LINK_TARGET_MISSING, LINK_TARGET_DENIED,
  // LINK_TARGET_UNREADABLE). Absent where the answer does not say.
  linkTargetKind?: 'dir' | 'file' | null
  linkTargetSize?: number | null
  linkTargetError?: string | null
  // Set by the page when a link's target cannot be reached.
  linkBroken?: boolean
  // True when the folder hides the entry and it is listed because hidden items are shown; absent otherwise.
  hidden?: boolean
}

export interface RequiredQueryField {
  key: string
  label: string
  required: boolean
}

export interface PageListing {
  path: string
  entries: PageEntry[]
  dirCount: number
  fileCount: number
  requiredQuery: RequiredQueryField[] | null
  error: string | null
  // False when the listing is known to hold no link, so nothing needs to look for links to read.
  hasLinks?: boolean
}

// A listing asked for, or the error the location shows instead.
export type ListingResult = { ok: true; listing: PageListing } | { ok: false; error: string }

const finiteOrNull = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null)

export function toPageEntry(raw: Record<string, unknown>, location: string): PageEntry {
  const name = typeof raw.name === 'string' ? raw.name : ''
  const path = typeof raw.path === 'string' && raw.path ? raw.path : joinLocation(location, name)
  return {
    name,
    path,
    kind: raw.kind === 'dir' ? 'dir' : 'file',
    isLink: typeof raw.isLink === 'boolean' ? raw.isLink : null,
    linkTarget: typeof raw.linkTarget === 'string' ? raw.linkTarget : null,
    size: finiteOrNull(raw.size) ?? 0,
    modifiedMs: finiteOrNull(raw.modifiedMs),
    providerKind: typeof raw.providerKind === 'string' ? raw.providerKind : null,
    relativePath: typeof raw.relativePath === 'string' ? raw.relativePath : null,
    ...(raw.hidden === true ? { hidden: true } : {}),
  }
}

// A symbolic link of a navigator answer that says what its target is: a link to a folder is shown, sorted
// and counted as a folder (it keeps its link emblem), a link to a file with the size of the file it opens,
// and a link whose target cannot be reached as broken. Changes the entry in place; true when its kind
// became "dir".
export function readLinkFields(e: PageEntry, raw: Record<string, unknown>): boolean {
  if (e.isLink !== true) return false
  const kind = raw.linkTargetKind
  const error = raw.linkTargetError
  if (typeof error === 'string' && error) {
    e.linkTargetError = error
    e.linkBroken = true
    return false
  }
  if (kind === 'file') {
    e.linkTargetKind = 'file'
    if (typeof raw.linkTargetSize === 'number' && Number.isFinite(raw.linkTargetSize)) e.size = raw.linkTargetSize
    return false
  }
  if (kind !== 'dir') return false
  e.linkTargetKind = 'dir'
  e.size = 0
  if (e.kind === 'dir') return false
  e.kind = 'dir'
  return true
}

// An entry of a search or drill answer, which describe links and hidden entries as a folder listing does: a
// link shows what its target is (or that it is broken) and a hidden one is dimmed, as in the listing.
export function toListedEntry(raw: Record<string, unknown>, location: string): PageEntry {
  const e = toPageEntry(raw, location)
  readLinkFields(e, raw)
  return e
}

// The back end said what the link's target is: nothing further needs to be read for it.
export const linkFieldsRead = (e: PageEntry) => !!e.linkTargetKind || !!e.linkTargetError

export function countEntries(entries: readonly PageEntry[]): { dirCount: number; fileCount: number } {
  let dirCount = 0
  for (const e of entries) if (e.kind === 'dir') dirCount++
  return { dirCount, fileCount: entries.length - dirCount }
}

// Completes a well-formed entry of a navigator answer in place: listings can hold a hundred thousand
// entries, and copying each one costs more than the rest of showing them. Only the path is added: every
// further property added to a parsed object costs about as much again, so the fields the back end leaves
// out (a link's fields, the provider kind, the relative path) stay absent.
function completeInPlace(raw: Record<string, unknown>, folderPrefix: string | null): PageEntry | null {
  const name = raw.name
  if (typeof name !== 'string' || !name) return null
  if (raw.kind !== 'dir' && raw.kind !== 'file') return null
  const size = raw.size
  if (typeof size !== 'number' || !Number.isFinite(size)) return null
  const modified = raw.modifiedMs
  if (modified !== null && (typeof modified !== 'number' || !Number.isFinite(modified))) return null
  if (raw.isLink !== undefined && typeof raw.isLink !== 'boolean') return null
  if (raw.linkTarget !== undefined && raw.linkTarget !== null && typeof raw.linkTarget !== 'string') return null
  if (raw.hidden !== undefined && typeof raw.hidden !== 'boolean') return null
  if (raw.path === undefined) {
    if (folderPrefix === null) return null
    raw.path = folderPrefix + name
  } else if (typeof raw.path !== 'string' || !raw.path) return null
  return raw as unknown as PageEntry
}

export function fromNavListing(answer: NavListing, requested: string): PageListing {
  const path = typeof answer?.path === 'string' && answer.path ? answer.path : requested
  const raw = Array.isArray(answer?.entries) ? (answer.entries as unknown as Record<string, unknown>[]) : []
  // Entries of a slash path are the folder, "/" and the name; other forms go through the joining rules.
  const prefix = path.startsWith('/') ? (path.endsWith('/') ? path : path + '/') : null
  const entries: PageEntry[] = new Array(raw.length)
  let dirs = 0
  let links = false
  let linkedFolders = false
  for (let i = 0; i < raw.length; i++) {
    const e = completeInPlace(raw[i], prefix) ?? toPageEntry(raw[i], path)
    entries[i] = e
    if (e.isLink === true) {
      links = true
      if (readLinkFields(e, raw[i])) linkedFolders = true
    }
    if (e.kind === 'dir') dirs++
  }
  // The answer counts links among the files: once one shows as a folder the page counts for itself.
  const counted = !linkedFolders && typeof answer?.dirCount === 'number' && typeof answer?.fileCount === 'number'
  return {
    path,
    entries,
    dirCount: counted ? answer.dirCount : dirs,
    fileCount: counted ? answer.fileCount : entries.length - dirs,
    requiredQuery: null,
    error: null,
    hasLinks: links,
  }
}

// An error that only says the location needs query fields the user has not filled in yet.
function isMissingQuery(error: string, answer: ProviderListing): boolean {
  const fields = Array.isArray(answer.requiredQuery) ? answer.requiredQuery : []
  if (!fields.length) return false
  return error.trim() === '' || /missing\s+query/i.test(error)
}

function providerKindOf(extra: unknown): string | null {
  if (!extra || typeof extra !== 'object') return null
  const x = extra as Record<string, unknown>
  if (typeof x.kind === 'string' && x.kind.trim()) return x.kind.trim().toLowerCase()
  if (typeof x.url === 'string' && x.url) return 'bookmark'
  if (x.virtual === true) return 'virtual'
  return null
}

// Turns a provider answer into a page listing, or gives the error the location should show.
export function fromProviderListing(answer: ProviderListing): { listing: PageListing } | { error: string } {
  const error = typeof answer?.error === 'string' ? answer.error : ''
  const fields = Array.isArray(answer?.requiredQuery) ? answer.requiredQuery : []
  const missingQuery = isMissingQuery(error, answer)
  if (error.trim() && !missingQuery && !fields.length) return { error }
  const entries: PageEntry[] = (Array.isArray(answer?.entries) ? answer.entries : []).map((e) => ({
    name: e.name,
    path: e.uri,
    kind: e.isDir ? 'dir' : 'file',
    isLink: null,
    linkTarget: null,
    size: typeof e.size === 'number' ? e.size : 0,
    modifiedMs: typeof e.modifiedTime === 'number' && e.modifiedTime > 0 ? e.modifiedTime : null,
    providerKind: providerKindOf(e.extra),
    relativePath: null,
  }))
  return {
    listing: {
      path: answer?.uri ? canonicalProviderLocation(answer.uri) : PROVIDER_ROOT,
      entries,
      ...countEntries(entries),
      requiredQuery: fields.length ? fields : null,
      error: missingQuery || !error.trim() ? null : error,
    },
  }
}
