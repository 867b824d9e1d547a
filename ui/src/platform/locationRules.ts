// How the page writes, compares and decomposes locations: local paths (POSIX or Windows form), provider
// locations under "zolt://" and the page's own "qfd://" locations.
import { currentPlatformCapabilities } from './platformCapabilities'

export const GUIDE_LOCATION = 'qfd://guide'
export const RECYCLE_BIN_LOCATION = 'qfd://recycle-bin'
export const PROVIDER_ROOT = 'zolt://root'
const PROVIDER_PREFIX = 'zolt://'

const DRIVE_PATH = /^[A-Za-z]:[\\/]/
const DRIVE_ROOT = /^[A-Za-z]:\\?$/
const URI_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/

// Text that is neither a slash path, a Windows-form path nor a URI follows the host's separator.
function hostUsesSlash(): boolean {
  return currentPlatformCapabilities().pathSeparator === '/'
}

function hostFoldsCase(): boolean {
  return currentPlatformCapabilities().caseInsensitivePaths === true
}

const stripTrailing = (text: string, ch: string) => {
  let end = text.length
  while (end > 0 && text[end - 1] === ch) end--
  return text.slice(0, end)
}

export const isWindowsForm = (text: string) => DRIVE_PATH.test(text) || text.startsWith('\\\\') || text.startsWith('//')
export const isSlashPath = (text: string) => text.startsWith('/') && !text.startsWith('//')

// A slash path by its text alone: empty and "." segments dropped, ".." taking away the segment before it
// (none above the root).
export function resolveSlashSegments(text: string): string {
  const out: string[] = []
  for (const part of text.split('/')) {
    if (part === '' || part === '.') continue
    if (part === '..') out.pop()
    else out.push(part)
  }
  return '/' + out.join('/')
}

// "." and ".." segments of a slash path resolved by their text, as the address shows a path.
const lexicalSlashPath = (text: string): string => (/(^|\/)\.\.?(\/|$)/.test(text) ? resolveSlashSegments(text) : text)

// A location in its one written form. The text is used as it comes: a path from a listing, a selection
// or the back end may begin or end with blanks, and only what a person typed is trimmed (where it is read).
export function normalizeLocation(raw: string): string {
  const text = raw ?? ''
  if (!text) return ''
  if (isSlashPath(text)) return lexicalSlashPath(stripTrailing(text, '/') || '/')
  if (isWindowsForm(text)) {
    const back = text.replace(/\//g, '\\')
    if (/^[A-Za-z]:\\+$/.test(back)) return back.slice(0, 2) + '\\'
    return stripTrailing(back, '\\')
  }
  if (URI_SCHEME.test(text)) return stripTrailing(text, '/')
  if (hostUsesSlash()) return stripTrailing(text, '/')
  return stripTrailing(text.replace(/\//g, '\\'), '\\')
}

// A location with a scheme: a provider location, one of the page's own, or any "scheme://" text.
const hasScheme = (text: string) => isProviderLocation(text) || isVirtualLocation(text) || /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(text)

// On a host whose paths begin at "/", a local path that does not is relative: the back end would read it
// from the program's start folder, a folder the user never chose. A person's typed text is led from the
// folder shown before it gets here (the address bar); anything else relative is never listed.
export const isRelativeLocalPath = (text: string) => hostUsesSlash() && !!text && !text.startsWith('/') && !hasScheme(text)

// Text that names a path from some folder rather than from a root, whatever the host: neither a slash
// path, a drive or share path, nor a location with a scheme.
export const isRelativePathText = (text: string) => !!text && !text.startsWith('/') && !isWindowsForm(text) && !hasScheme(text)

export const isProviderLocation = (text: string) => (text ?? '').trim().toLowerCase().startsWith(PROVIDER_PREFIX)
export const isVirtualLocation = (text: string) => (text ?? '').trim().toLowerCase().startsWith('qfd://')

function virtualForm(text: string): string {
  return stripTrailing((text ?? '').trim().replace(/\\/g, '/'), '/').toLowerCase()
}
export const isGuideLocation = (text: string) => virtualForm(text) === GUIDE_LOCATION
export const isRecycleBinLocation = (text: string) => virtualForm(text) === RECYCLE_BIN_LOCATION
export const isSpecialLocation = (text: string) => isProviderLocation(text) || isGuideLocation(text) || isRecycleBinLocation(text)

interface ProviderParts {
  backend: string // lower-cased; "root" for the root
  rest: string // path below the backend, no leading or trailing "/"
  query: string // raw text after "?", or ""
}

function providerParts(text: string): ProviderParts {
  const body = text.trim().slice(PROVIDER_PREFIX.length)
  const q = body.indexOf('?')
  const pathPart = stripTrailing(q >= 0 ? body.slice(0, q) : body, '/')
  const query = q >= 0 ? body.slice(q + 1) : ''
  const slash = pathPart.indexOf('/')
  const backendRaw = (slash >= 0 ? pathPart.slice(0, slash) : pathPart).toLowerCase()
  const rest = slash >= 0 ? stripTrailing(pathPart.slice(slash + 1), '/') : ''
  const backend = backendRaw === '' ? 'root' : backendRaw
  return { backend, rest: backend === 'root' && !rest ? '' : rest, query }
}

function sortedQuery(query: string): string {
  if (!query) return ''
  const params = new URLSearchParams(query)
  params.sort()
  const text = params.toString()
  return text ? '?' + text : ''
}

export function canonicalProviderLocation(text: string): string {
  const { backend, rest, query } = providerParts(text)
  const base = backend === 'root' && !rest ? PROVIDER_ROOT : PROVIDER_PREFIX + backend + (rest ? '/' + rest : '')
  return base + sortedQuery(query)
}

export const providerBackendId = (text: string) => providerParts(text).backend
export const isProviderSearchLocation = (text: string) => isProviderLocation(text) && providerBackendId(text) === 'search'
export const isProviderRoot = (text: string) => {
  const p = providerParts(text)
  return p.backend === 'root' && !p.rest
}

export function providerParent(text: string): string | null {
  const { backend, rest } = providerParts(text)
  if (backend === 'root' && !rest) return null
  if (!rest) return PROVIDER_ROOT
  const cut = rest.lastIndexOf('/')
  return PROVIDER_PREFIX + backend + (cut >= 0 ? '/' + rest.slice(0, cut) : '')
}

export function locationKey(raw: string): string {
  const text = raw ?? ''
  if (!text) return ''
  if (isProviderLocation(text)) {
    const { backend, rest, query } = providerParts(text)
    if (backend === 'root' && !rest) return PROVIDER_ROOT + (query ? '?' + query : '')
    return PROVIDER_PREFIX + backend + (rest ? '/' + rest : '') + (query ? '?' + query : '')
  }
  const normal = normalizeLocation(text)
  // POSIX paths keep their case unless the host folds it; Windows-form and URI text fold case.
  if (isSlashPath(normal) || (!isWindowsForm(normal) && !URI_SCHEME.test(normal) && hostUsesSlash())) {
    return hostFoldsCase() ? normal.toLowerCase() : normal
  }
  return normal.toLowerCase()
}

export function sameLocation(a: string, b: string): boolean {
  const ka = locationKey(a)
  return ka !== '' && ka === locationKey(b)
}

// The separator of a location's path form.
export const separatorOf = (location: string) => (normalizeLocation(location).includes('\\') || isWindowsForm(location) ? '\\' : '/')

// The key of `inner` equals the key of `root` or lies below it.
export function isInsideLocation(inner: string, root: string): boolean {
  const ki = locationKey(inner)
  const kr = locationKey(root)
  if (!ki || !kr) return false
  if (ki === kr) return true
  const sep = separatorOf(root)
  return ki.startsWith(kr.endsWith(sep) ? kr : kr + sep)
}

export interface PathSegment {
  label: string
  path: string
}

// The cumulative segments of a path location, from its root to itself.
export function pathSegments(raw: string): PathSegment[] {
  const text = normalizeLocation(raw)
  if (!text || isVirtualLocation(text) || isProviderLocation(text)) return []
  if (text.startsWith('/')) {
    const out: PathSegment[] = [{ label: '/', path: '/' }]
    let acc = ''
    for (const part of text.split('/').filter(Boolean)) {
      acc += '/' + part
      out.push({ label: part, path: acc })
    }
    return out
  }
  if (DRIVE_PATH.test(text) || DRIVE_ROOT.test(text)) {
    const root = text.slice(0, 2) + '\\'
    const out: PathSegment[] = [{ label: text.slice(0, 2), path: root }]
    let acc = text.slice(0, 2)
    for (const part of text.slice(2).split('\\').filter(Boolean)) {
      acc += '\\' + part
      out.push({ label: part, path: acc })
    }
    return out
  }
  if (text.startsWith('\\\\')) {
    const parts = text.slice(2).split('\\').filter(Boolean)
    if (parts.length === 0) return []
    if (parts.length === 1) return [{ label: parts[0], path: '\\\\' + parts[0] }]
    let acc = '\\\\' + parts[0] + '\\' + parts[1]
    const out: PathSegment[] = [{ label: parts[1], path: acc }]
    for (const part of parts.slice(2)) {
      acc += '\\' + part
      out.push({ label: part, path: acc })
    }
    return out
  }
  const sep = text.includes('\\') ? '\\' : '/'
  const out: PathSegment[] = []
  let acc = ''
  for (const part of text.split(sep).filter(Boolean)) {
    acc = acc ? acc + sep + part : part
    out.push({ label: part, path: acc })
  }
  return out
}

export function parentLocation(raw: string): string | null {
  const text = raw ?? ''
  if (!text || isVirtualLocation(text)) return null
  if (isProviderLocation(text)) return providerParent(text) ?? GUIDE_LOCATION
  const normal = normalizeLocation(text)
  if (DRIVE_ROOT.test(normal)) return GUIDE_LOCATION
  if (normal.startsWith('\\\\')) {
    const parts = normal.slice(2).split('\\').filter(Boolean)
    if (parts.length <= 2) return GUIDE_LOCATION
  }
  const segments = pathSegments(normal)
  if (segments.length < 2) return GUIDE_LOCATION
  return segments[segments.length - 2].path
}

export function joinLocation(location: string, name: string): string {
  if (isProviderLocation(location)) return stripTrailing(canonicalProviderLocation(location), '/') + '/' + name
  const text = location ?? ''
  if (text.startsWith('/')) return stripTrailing(text, '/') + '/' + name
  if (DRIVE_ROOT.test(text) || /^[A-Za-z]:[\\/]$/.test(text)) return text.slice(0, 2) + '\\' + name
  if (!isWindowsForm(text) && hostUsesSlash()) return stripTrailing(text, '/') + '/' + name
  return stripTrailing(text, '\\') + '\\' + name
}

export function percentDecode(text: string): string {
  try {
    return decodeURIComponent(text)
  } catch {
    return text
  }
}

export function locationDisplayName(raw: string): string {
  const text = raw ?? ''
  if (isProviderLocation(text)) {
    const { backend, rest } = providerParts(text)
    if (backend === 'root' && !rest) return 'root'
    const last = rest ? rest.slice(rest.lastIndexOf('/') + 1) : backend
    return percentDecode(last)
  }
  const normal = normalizeLocation(text)
  if (normal === '/') return '/'
  if (DRIVE_ROOT.test(normal)) return normal.slice(0, 2)
  const segments = pathSegments(normal)
  return segments.length ? segments[segments.length - 1].label : normal
}
