// Breadcrumb segments of a location, and the address-bar text rules.
import {
  GUIDE_LOCATION,
  PROVIDER_ROOT,
  canonicalProviderLocation,
  isGuideLocation,
  isProviderLocation,
  isSlashPath,
  pathSegments,
  percentDecode,
} from '../../platform/locationRules'

export interface BreadcrumbSegment {
  label: string
  path: string
  kind: 'root' | 'path'
}

const seg = (label: string, path: string): BreadcrumbSegment => ({ label, path, kind: 'path' })

export function breadcrumbSegments(location: string, rootLabel: string, providersLabel: string): BreadcrumbSegment[] {
  const out: BreadcrumbSegment[] = [{ label: rootLabel, path: GUIDE_LOCATION, kind: 'root' }]
  const t = location
  if (!t || isGuideLocation(t)) return out
  if (isProviderLocation(t)) {
    out.push(seg(providersLabel, PROVIDER_ROOT))
    const canonical = canonicalProviderLocation(t)
    const q = canonical.indexOf('?')
    const head = (q >= 0 ? canonical.slice(0, q) : canonical).slice('zolt://'.length)
    const parts = head.split('/').filter(Boolean)
    if (parts.length === 1 && parts[0] === 'root') return out
    let path = 'zolt:/'
    parts.forEach((part, i) => {
      path += `/${part}`
      out.push(seg(percentDecode(part), i === parts.length - 1 ? canonical : path))
    })
    return out
  }
  if (t.toLowerCase().startsWith('qfd://')) {
    out.push(seg(t.slice('qfd://'.length) || t, t))
    return out
  }
  // The file-system root is a segment of its own, as a drive root is for drive paths.
  if (isSlashPath(t)) {
    for (const s of pathSegments(t)) out.push(seg(s.label, s.path))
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
  // Text after a drive letter, with or without a separator, lies below that drive's root.
  if (/^[A-Za-z]:/.test(back)) {
    for (const s of pathSegments(`${back.slice(0, 2)}\\${back.slice(2)}`)) out.push(seg(s.label, s.path))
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
