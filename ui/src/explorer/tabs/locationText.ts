// How the tab strip and the toolbar read location text: provider and virtual locations, Windows-form
// paths (a drive letter or a leading "\\" or "//"), and POSIX paths, which keep "/" and their case unless
// the host says its paths ignore case.
import { currentPlatformCapabilities } from '../../stores/platformCapabilities'

export const GUIDE_LOCATION = 'qfd://guide'
export const RECYCLE_LOCATION = 'qfd://recycle-bin'
export const PROVIDER_ROOT = 'zolt://root'

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/
const DRIVE = /^[A-Za-z]:([\\/]|$)/

export const isProviderLocation = (text: string) => text.trim().toLowerCase().startsWith('zolt://')
export const isVirtualLocation = (text: string) => text.trim().toLowerCase().startsWith('qfd://')

function virtualForm(text: string): string {
  return text.trim().replace(/\\/g, '/').replace(/\/+$/, '').toLowerCase()
}
export const isGuideLocation = (text: string) => virtualForm(text) === GUIDE_LOCATION
export const isRecycleLocation = (text: string) => virtualForm(text) === RECYCLE_LOCATION

export const isPosixPath = (text: string) => text.startsWith('/') && !text.startsWith('//')
export const isWindowsForm = (text: string) => DRIVE.test(text) || text.startsWith('\\\\') || text.startsWith('//')

function foldsPosixCase(): boolean {
  return currentPlatformCapabilities().caseInsensitivePaths === true
}

// The provider form: backend lower-cased, no trailing "/", the query sorted by key.
export function providerCanonical(text: string): string {
  let rest = text.trim().slice('zolt://'.length)
  let query = ''
  const q = rest.indexOf('?')
  if (q >= 0) {
    query = rest.slice(q + 1)
    rest = rest.slice(0, q)
  }
  rest = rest.replace(/\/+$/, '')
  const slash = rest.indexOf('/')
  const backend = (slash >= 0 ? rest.slice(0, slash) : rest).toLowerCase()
  const path = slash >= 0 ? rest.slice(slash + 1).replace(/\/+$/, '') : ''
  let sorted = ''
  if (query) {
    const params = new URLSearchParams(query)
    params.sort()
    const written = params.toString()
    if (written) sorted = `?${written}`
  }
  if (!backend || backend === 'root') return path ? `zolt://root/${path}${sorted}` : `${PROVIDER_ROOT}${sorted}`
  return `zolt://${backend}${path ? `/${path}` : ''}${sorted}`
}

// Trailing "/" go, but never the "//" of "scheme://" (the bare "zolt://" stays the provider root).
function stripSchemeTrailingSlashes(t: string): string {
  const m = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.exec(t)
  const head = m ? m[0] : ''
  return head + t.slice(head.length).replace(/\/+$/, '')
}

export function normalizeLocation(text: string): string {
  const t = text.trim()
  if (!t) return ''
  if (isPosixPath(t)) return t.replace(/\/+$/, '') || '/'
  if (DRIVE.test(t)) {
    const body = t.replace(/\//g, '\\')
    if (/^[A-Za-z]:\\*$/.test(body)) return `${body.slice(0, 2)}\\`
    return body.replace(/\\+$/, '')
  }
  if (t.startsWith('\\\\') || t.startsWith('//')) return t.replace(/\//g, '\\').replace(/\\+$/, '')
  if (SCHEME.test(t)) return stripSchemeTrailingSlashes(t)
  // Other text is a relative name: on a POSIX host it stays as typed.
  if (currentPlatformCapabilities().pathSeparator === '/') return t.replace(/\/+$/, '')
  return t.replace(/\//g, '\\').replace(/\\+$/, '')
}

// The comparison key of a location; two locations are the same when their keys are equal and non-empty.
export function locationKey(text: string): string {
  if (isProviderLocation(text)) return providerCanonical(text)
  const n = normalizeLocation(text)
  if (isPosixPath(n) || (!isWindowsForm(n) && !SCHEME.test(n) && currentPlatformCapabilities().pathSeparator === '/'))
    return foldsPosixCase() ? n.toLowerCase() : n
  return n.toLowerCase()
}

export const sameLocation = (a: string, b: string) => {
  const ka = locationKey(a)
  return ka !== '' && ka === locationKey(b)
}

// The components a location's name is taken from: "/" for POSIX paths, both separators otherwise.
export function lastComponent(text: string): string {
  const t = text.trim()
  const parts = (isPosixPath(t) ? t.split('/') : t.split(/[\\/]/)).filter((p) => p !== '')
  return parts.length ? parts[parts.length - 1] : ''
}

export function decodeComponent(text: string): string {
  try {
    return decodeURIComponent(text)
  } catch {
    return text
  }
}
