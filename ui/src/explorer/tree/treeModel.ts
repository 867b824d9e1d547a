// Rules of the folder tree: keys, "strictly under", local locations, drive labels and the refresh counter.
import { ref } from 'vue'
import type { DriveInfo } from '../../ipc/navigator'
import { locationKey, type PageListing } from '../locations'

type Translate = (key: string, named?: Record<string, unknown>) => string

// A drive root such as c:\ is compared as c: so that C:\ and C: highlight the same row.
export function treeKey(location: string): string {
  const key = locationKey(location)
  return /^[a-z]:\\$/.test(key) ? key.slice(0, 2) : key
}

const separatorOfKey = (key: string) => (key.startsWith('/') ? '/' : '\\')

export function isStrictlyUnder(location: string, branch: string): boolean {
  const a = treeKey(location)
  const b = treeKey(branch)
  if (!a || !b || a === b) return false
  const sep = separatorOfKey(b)
  return a.startsWith(b.endsWith(sep) ? b : b + sep)
}

// Local for the tree: a drive path, a bare drive, a UNC path, or (on this host) an absolute POSIX path.
export function isLocalLocation(location: string): boolean {
  const text = location ?? ''
  return /^[a-zA-Z]:([\\/]|$)/.test(text) || text.startsWith('\\\\') || (text.startsWith('/') && !text.startsWith('//'))
}

// Mount points have no letter here: they show their volume label, else their path.
export function treeDriveLabel(drive: DriveInfo, t: Translate): string {
  const letter = (drive.letter ?? '').trim()
  const label = (drive.label ?? '').trim()
  if (!letter) return label || drive.path
  if (label && label.toLowerCase() !== letter.toLowerCase()) return t('guide.driveNamed', { letter, label })
  return t('guide.drive', { letter })
}

export const treeRefreshCounter = ref(0)
export function refreshFolderTree(): void {
  treeRefreshCounter.value++
}

// Kernel and device folders at the file-system root hold no user files: the tree leaves them out (the
// address bar still reaches them).
const SYSTEM_ROOT_FOLDERS = new Set(['/proc', '/sys', '/dev'])
export const shownInTree = (parent: string, child: string) => parent !== '/' || !SYSTEM_ROOT_FOLDERS.has(child)

// The folder rows a listing gives a branch, sorted by name.
export function treeChildren(parent: string, entries: readonly { name: string; path: string; kind: string }[], collator: Intl.Collator) {
  return entries
    .filter((e) => e.kind === 'dir' && e.name && e.path && shownInTree(parent, e.path))
    .map((e) => ({ name: e.name, path: e.path }))
    .sort((a, b) => collator.compare(a.name, b.name))
}

// The subfolders of a branch as a pane's listing of its folder shows them, or null when no pane shows it.
export function childrenFromListings(path: string, listings: readonly (PageListing | null)[], collator: Intl.Collator) {
  const key = treeKey(path)
  const listing = key ? listings.find((l) => !!l && treeKey(l.path) === key) : undefined
  return listing ? treeChildren(path, listing.entries, collator) : null
}
