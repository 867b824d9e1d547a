// Host facts from platform_capabilities, cached after the first success. Until then, and whenever the call
// fails, the fallback record stands in (and the failure is not cached).
import { platformCapabilities, type PlatformCapabilities } from '../ipc/platform'

const FLAGS = [
  'caseInsensitivePaths',
  'shellIcons',
  'systemThumbnails',
  'trashDelete',
  'trashListRestore',
  'shellClipboard',
  'nativeOpenWithDialog',
  'nativeContextMenu',
  'osShellVerb',
  'registryAutostart',
  'nativeAutostart',
  'storeBuild',
  'singleInstance',
  'globalSearch',
  'quickLookPreview',
  'peekPreview',
  'oleDragOut',
  'nativeDragOut',
  'webviewDragOut',
  'hiddenFileAttributes',
  'driveLetters',
  'volumeList',
  'systemTray',
  'webview2Required',
  'microphonePermissionPrecheck',
  'sidecarNativeArtifacts',
] as const

export function fallbackCapabilities(): PlatformCapabilities {
  const record: PlatformCapabilities = {
    os: '',
    arch: '',
    primaryModifier: 'ctrl',
    pathSeparator: '\\',
    globalSearchEngine: 'none',
  }
  for (const flag of FLAGS) record[flag] = false
  return record
}

let cached: PlatformCapabilities | null = null
let pending: Promise<PlatformCapabilities> | null = null
let lastError: string | null = null

export function loadPlatformCapabilities(): Promise<PlatformCapabilities> {
  if (cached) return Promise.resolve(cached)
  if (!pending) {
    pending = platformCapabilities().then((r) => {
      pending = null
      if (r.ok && r.value && typeof r.value === 'object') {
        cached = r.value
        lastError = null
        return cached
      }
      lastError = r.ok ? 'malformed capabilities' : r.error
      return fallbackCapabilities()
    })
  }
  return pending
}

export const currentPlatformCapabilities = (): PlatformCapabilities => cached ?? fallbackCapabilities()
export const capabilitiesError = () => lastError

export function isMacPlatform(): boolean {
  if (cached) return cached.primaryModifier === 'cmd' || cached.os === 'macos'
  const ua = typeof navigator !== 'undefined' ? navigator.userAgent : ''
  return /Macintosh|Mac OS X|MacIntel/.test(ua)
}

// Which replacement texts of the catalogs' platform section apply: the host's os once it is known, else a
// guess from the web view's user agent; Windows and anything else use the catalogs as they are.
export type CatalogHost = 'macos' | 'linux' | ''
export function catalogHost(): CatalogHost {
  if (isMacPlatform()) return 'macos'
  if (cached) return cached.os === 'linux' ? 'linux' : ''
  const ua = typeof navigator !== 'undefined' ? navigator.userAgent : ''
  return /Linux|X11/.test(ua) && !/Android/.test(ua) ? 'linux' : ''
}

export function resetCapabilitiesForTests(): void {
  cached = null
  pending = null
  lastError = null
}
