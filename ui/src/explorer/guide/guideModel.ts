// Cards of the guide page: drive labels and tones, capacity bars, network places and card labels.
import type { DiskSpace, DriveInfo, NetworkShare } from '../../ipc/navigator'
import { formatBytes } from '../../i18n/byteSizes'

type Translate = (key: string, named?: Record<string, unknown>) => string

const DRIVE_KINDS: Record<string, { icon: string; tone: string; key: string }> = {
  removable: { icon: 'usbDrive', tone: 'drive-removable', key: 'guide.driveRemovable' },
  remote: { icon: 'globe', tone: 'drive-remote', key: 'guide.driveRemote' },
  cdrom: { icon: 'opticalDrive', tone: 'drive-cdrom', key: 'guide.driveCdrom' },
  ramdisk: { icon: 'flash', tone: 'drive-ramdisk', key: 'guide.driveRamdisk' },
  fixed: { icon: 'hardDrive', tone: 'drive-fixed', key: 'guide.drive' },
}

export function driveCard(drive: DriveInfo, t: Translate): { icon: string; tone: string; label: string } {
  const style = DRIVE_KINDS[drive.kind ?? 'unknown'] ?? { icon: 'hardDrive', tone: 'drive-unknown', key: 'guide.drive' }
  const letter = (drive.letter ?? '').trim()
  const label = (drive.label ?? '').trim()
  // Mount points have no letter: their volume label, else their path, names them.
  if (!letter) return { icon: style.icon, tone: style.tone, label: label || drive.path }
  if (label && label.toLowerCase() !== letter.toLowerCase()) return { icon: style.icon, tone: style.tone, label: t('guide.driveNamed', { label, letter }) }
  return { icon: style.icon, tone: style.tone, label: t(style.key, { letter }) }
}

export interface Capacity {
  percent: number
  critical: boolean
  text: string
}

export function driveCapacity(space: DiskSpace | undefined, t: Translate): Capacity | null {
  if (!space || !(space.totalBytes > 0)) return null
  const used = Math.max(0, space.totalBytes - space.freeBytes)
  const fraction = Math.min(1, used / space.totalBytes)
  return {
    percent: Math.round(fraction * 100),
    critical: fraction >= 0.9,
    text: t('guide.driveCapacity', { free: formatBytes(space.freeBytes), total: formatBytes(space.totalBytes) }),
  }
}

export function networkPlaces(fromPlaces: readonly NetworkShare[], fromShares: readonly NetworkShare[]): NetworkShare[] {
  const seen = new Set<string>()
  const out: NetworkShare[] = []
  for (const place of [...fromPlaces, ...fromShares]) {
    const key = (place.path ?? '').toLowerCase()
    if (seen.has(key)) continue
    seen.add(key)
    out.push(place)
  }
  return out
}

export function lastSegment(path: string): string {
  const text = (path ?? '').replace(/\\/g, '/').replace(/\/+$/, '')
  const segment = text.slice(text.lastIndexOf('/') + 1)
  return segment || path
}

// Paths of the favorites document ({favorites: [{path, addedAt, isDir}]}) in document order.
export function favoritePaths(doc: unknown): string[] {
  const list = doc && typeof doc === 'object' ? (doc as { favorites?: unknown }).favorites : null
  if (!Array.isArray(list)) return []
  const out: string[] = []
  for (const item of list) {
    const path = item && typeof item === 'object' ? (item as { path?: unknown }).path : null
    if (typeof path === 'string' && path.trim()) out.push(path)
  }
  return out
}
