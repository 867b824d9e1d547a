// Path text as the page handles it: Windows-form paths (a drive letter, or a leading pair of slashes)
// follow the Windows rules ("\" separators, case folded); every other path is a POSIX path ("/" kept,
// case kept unless the host says its paths ignore case).
import { locationKey } from '../platform/locationRules'

const DRIVE = /^[A-Za-z]:([\\/]|$)/
const UNC = /^[\\/]{2}[^\\/]/

export function isWindowsForm(path: string): boolean {
  return DRIVE.test(path) || UNC.test(path)
}

// Byte for byte; a Windows-form path with "\" separators and no trailing separator except on a drive root;
// a POSIX path without trailing "/" except the root.
export function normalizePath(raw: string): string {
  const path = raw ?? ''
  if (!path) return ''
  if (isWindowsForm(path)) {
    let out = path.replace(/\//g, '\\')
    while (out.length > 3 && out.endsWith('\\')) out = out.slice(0, -1)
    if (/^[A-Za-z]:$/.test(out)) out += '\\'
    return out
  }
  let out = path
  while (out.length > 1 && out.endsWith('/')) out = out.slice(0, -1)
  return out
}

// The key two paths are compared by (the explorer's location key).
export const pathKey = (raw: string): string => locationKey(raw)

export function samePath(a: string, b: string): boolean {
  return pathKey(a) === pathKey(b)
}

export function separatorOf(path: string): string {
  return isWindowsForm(path) ? '\\' : '/'
}

// Whether `child` lies strictly inside `parent`.
export function isInside(child: string, parent: string): boolean {
  const c = pathKey(child)
  let p = pathKey(parent)
  const sep = isWindowsForm(parent) ? '\\' : '/'
  if (!p.endsWith(sep)) p += sep
  return c.length > p.length && c.startsWith(p)
}

export function lastSegment(raw: string): string {
  const path = normalizePath(raw)
  const parts = path.split(isWindowsForm(path) ? /[\\/]/ : /\//).filter((s) => s !== '')
  return parts.length ? parts[parts.length - 1] : path
}

// The parent folder, or '' when the path has none.
export function parentDir(raw: string): string {
  const path = normalizePath(raw)
  if (isWindowsForm(path)) {
    const i = path.lastIndexOf('\\')
    if (i < 0 || path.length <= 3) return ''
    const head = path.slice(0, i)
    return /^[A-Za-z]:$/.test(head) ? head + '\\' : head
  }
  if (path === '/' || !path.includes('/')) return ''
  const i = path.lastIndexOf('/')
  return i === 0 ? '/' : path.slice(0, i)
}

export function joinPath(dir: string, name: string): string {
  const base = normalizePath(dir)
  const sep = separatorOf(base)
  return base.endsWith(sep) ? base + name : base + sep + name
}
