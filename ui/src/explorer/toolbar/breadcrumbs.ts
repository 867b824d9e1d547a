// Breadcrumb segments of a location, and the address-bar text rules.
import { GUIDE_LOCATION, PROVIDER_ROOT, decodeComponent, isGuideLocation, isPosixPath, isProviderLocation, providerCanonical } from '../tabs/locationText'

export interface BreadcrumbSegment {
  label: string
  path: string
  kind: 'root' | 'path'
}

const seg = (label: string, path: string): BreadcrumbSegment => ({ label, path, kind: 'path' })

export function breadcrumbSegments(location: string, rootLabel: string, providersLabel: string): BreadcrumbSegment[] {
  const out: BreadcrumbSegment[] = [{ label: rootLabel, path: GUIDE_LOCATION, kind: 'root' }]
  const t = location.trim()
  if (!t || isGuideLocation(t)) return out
  if (isProviderLocation(t)) {
    out.push(seg(providersLabel, PROVIDER_ROOT))
    const canonical = providerCanonical(t)
    const q = canonical.indexOf('?')
    const head = (q >= 0 ? canonical.slice(0, q) : canonical).slice('zolt://'.length)
    const parts = head.split('/').filter(Boolean)
    if (parts.length === 1 && parts[0] === 'root') return out
    let path = 'zolt:/'
    parts.forEach((part, i) => {
      path += `/${part}`
      out.push(seg(decodeComponent(part), i === parts.length - 1 ? canonical : path))
    })
    return out
  }
  if (t.toLowerCase().startsWith('qfd://')) {
    out.push(seg(t.slice('qfd://'.length) || t, t))
    return out
  }
  if (isPosixPath(t)) {
    // The file-system root is a segment of its own, as a drive root is for drive paths.
    out.push(seg('/', '/'))
    let path = ''
    for (const part of t.split('/').filter(Boolean)) {
      path += `/${part}`
      out.push(seg(part, path))
    }
    return out
  }
  const back = t.replace(/\//g, '\\')
  if (back.startsWith('\\\\')) {
    const parts = back.slice(2).split('\\').filter(Boolean)
    if (!parts.length) {
      out.push(seg(t, t))
      return out
    }
    let path = `\\\\${parts[0]}`
    out.push(seg(path, path))
    for (const part of parts.slice(1)) {
      path += `\\${part}`
      out.push(seg(part, path))
    }
    return out
  }
  const drive = /^([A-Za-z]:)/.exec(back)
  if (drive) {
    out.push(seg(drive[1], `${drive[1]}\\`))
    let path = drive[1]
    for (const part of back.slice(2).split('\\').filter(Boolean)) {
      path += `\\${part}`
      out.push(seg(part, path))
    }
    return out
  }
  let path = ''
  for (const part of back.split('\\').filter(Boolean)) {
    path = path ? `${path}\\${part}` : part
    out.push(seg(part, path))
  }
  return out
}

const QUOTE_PAIRS: [string, string][] = [
  ['"', '"'],
  ["'", "'"],
  ['\u201c', '\u201d'],
  ['\u2018', '\u2019'],
]

// Removes surrounding quote pairs, again and again, as long as the text is wrapped in one.
export function stripQuotePairs(text: string): string {
  let t = text.trim()
  for (;;) {
    const pair = QUOTE_PAIRS.find(([open, close]) => t.length >= open.length + close.length && t.startsWith(open) && t.endsWith(close))
    if (!pair) return t
    t = t.slice(pair[0].length, t.length - pair[1].length).trim()
  }
}

// The comparison used to mark the crumb that follows an open siblings menu.
export const crumbCompareKey = (path: string) => path.replace(/\//g, '\\').replace(/\\+$/, '').toLowerCase()
