// Rules of the folder tree: keys, "strictly under", local locations, drive labels and the refresh counter.
import { ref } from 'vue'
import type { DriveInfo } from '../../ipc/navigator'
import { locationKey } from '../locations'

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
  const text = (location ?? '').trim()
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
