// Which paths a drop carries and whether it copies, moves or links. Windows-form paths follow the Windows
// rules (drive letters, UNC hosts, case folded); POSIX paths keep "/" and their case, and their volume is
// the mount point they lie under.
import { isWindowsForm, pathKey } from '../../taskCenter/paths'
import { resolveSlashSegments } from '../../platform/locationRules'

export type DropMode = 'copy' | 'move' | 'link'
export const PAGE_DRAG_TYPE = 'application/x-qfd-paths'

export interface Modifiers {
  altKey: boolean
  ctrlKey: boolean
  shiftKey: boolean
  metaKey?: boolean
}

let volumeRoots: string[] = []

// Mount points of this host, longest first; POSIX paths outside all of them have no volume.
export function setVolumeRoots(roots: string[]): void {
  volumeRoots = roots
    .filter((r) => typeof r === 'string' && r.startsWith('/'))
    .map((r) => (r.length > 1 ? r.replace(/\/+$/, '') : r))
    .sort((a, b) => b.length - a.length)
}

export function volumeKey(raw: string): string {
  const path = raw.replace(/\//g, isWindowsForm(raw) ? '\\' : '/')
  const drive = /^([A-Za-z]):(\\|$)/.exec(path)
  if (drive) return drive[1].toLowerCase()
  const unc = /^\\\\([^\\]+)/.exec(path)
  if (unc) return `unc:${unc[1].toLowerCase()}`
  if (!path.startsWith('/')) return ''
  const root = volumeRoots.find((r) => r === '/' || path === r || path.startsWith(r + '/'))
  return root ? `mount:${root}` : ''
}

// Lexical form for refusing a move onto its own folder: "." dropped, ".." removes the previous segment
// (never the first one, or the first two after "\\"); Windows-form paths lower-cased.
export function comparablePath(raw: string): string {
  const text = raw
  if (isWindowsForm(text)) {
    const unified = text.replace(/\//g, '\\')
    const unc = unified.startsWith('\\\\')
    const parts = unified
      .slice(unc ? 2 : 0)
      .split('\\')
      .filter((s) => s !== '' && s !== '.')
    const keep = unc ? 2 : 1
    const out: string[] = []
    for (const part of parts) {
      if (part === '..') {
        if (out.length > keep) out.pop()
      } else out.push(part)
    }
    return ((unc ? '\\\\' : '') + out.join('\\')).toLowerCase()
  }
  return resolveSlashSegments(text)
}

function parentComparable(path: string): string {
  const c = comparablePath(path)
  const sep = isWindowsForm(path) ? '\\' : '/'
  const i = c.lastIndexOf(sep)
  if (i <= 0) return sep === '/' ? '/' : c
  return c.slice(0, i)
}

// The sources a move would really move (not the target itself, nor items already in it).
export function movableSources(sources: string[], target: string): string[] {
  const t = comparablePath(target)
  return sources.filter((s) => comparablePath(s) !== t && parentComparable(s) !== t)
}

export function decideDropMode(sources: string[] | null, target: string, mods: Modifiers): DropMode {
  if (!sources) {
    if (mods.altKey) return 'link'
    if (mods.shiftKey) return 'move'
    return 'copy'
  }
  if (mods.altKey) return 'link'
  if (mods.ctrlKey) return 'copy'
  if (mods.shiftKey) return 'move'
  const key = volumeKey(target)
  return key && sources.length > 0 && sources.every((s) => volumeKey(s) === key) ? 'move' : 'copy'
}

// A move whose every source is already where it would go does nothing; a copy or link never is blocked.
export function moveBlocked(mode: DropMode, sources: string[] | null, target: string): boolean {
  return mode === 'move' && !!sources && sources.length > 0 && movableSources(sources, target).length === 0
}

export interface DataTransferLike {
  types: readonly string[] | DOMStringList
  getData(type: string): string
  files?: ArrayLike<File & { path?: string }> | null
}

function uniquePaths(list: string[]): string[] {
  const seen = new Set<string>()
  const out: string[] = []
  for (const raw of list) {
    // A path is used byte for byte: a name may end with a blank and still be another file.
    if (!raw.trim()) continue
    const path = isWindowsForm(raw) ? raw.replace(/\//g, '\\') : raw
    const key = isWindowsForm(path) ? pathKey(path).toLowerCase() : path
    if (seen.has(key)) continue
    seen.add(key)
    out.push(path)
  }
  return out
}

function decodeOrRaw(text: string): string {
  try {
    return decodeURIComponent(text)
  } catch {
    return text
  }
}

// One line of a URI list or of plain text as a path, or null. A "+" in a file URI is a plus sign (only
// form encoding writes blanks as "+"), so names holding "+" keep it.
export function pathFromLine(rawLine: string): string | null {
  const line = rawLine.trim()
  if (!line || line.startsWith('#')) return null
  if (!/^file:/i.test(line)) {
    if (/^[A-Za-z]:[\\/]/.test(line) || line.startsWith('\\\\') || line.startsWith('//')) return line.replace(/\//g, '\\')
    if (line.startsWith('/')) return line
    return null
  }
  const rest = decodeOrRaw(line.slice(5))
  let local: string
  if (rest.startsWith('///')) local = rest.slice(2)
  else if (/^\/\/localhost\//i.test(rest)) local = rest.slice('//localhost'.length)
  else if (rest.startsWith('//')) {
    const unc = rest.slice(2).replace(/\//g, '\\')
    return unc.includes('\\') ? `\\\\${unc}` : null
  } else if (rest.startsWith('/')) local = rest
  else return null
  const drive = /^\/([A-Za-z]):(\/|$)(.*)$/.exec(local)
  if (drive) return `${drive[1].toUpperCase()}:\\${drive[3].replace(/\//g, '\\')}`
  return local.startsWith('/') ? local : null
}

function hasType(dt: DataTransferLike, type: string): boolean {
  return Array.from(dt.types as ArrayLike<string>).includes(type)
}

// The paths of a drop and whether they came only from plain text that happened to name paths.
export function readDataTransfer(dt: DataTransferLike | null | undefined): { paths: string[]; plainText: boolean } {
  if (!dt) return { paths: [], plainText: false }
  if (hasType(dt, PAGE_DRAG_TYPE)) {
    try {
      const list = JSON.parse(dt.getData(PAGE_DRAG_TYPE))
      if (Array.isArray(list)) {
        const paths = uniquePaths(list.filter((p): p is string => typeof p === 'string'))
        if (paths.length) return { paths, plainText: false }
      }
    } catch {
      // Not ours after all: read the other types.
    }
  }
  const files = dt.files
    ? Array.from(dt.files)
        .map((f) => f.path ?? '')
        .filter((p) => p)
    : []
  if (files.length) return { paths: uniquePaths(files), plainText: false }
  const uriList = hasType(dt, 'text/uri-list') ? dt.getData('text/uri-list') : ''
  const source = uriList || dt.getData('text/plain') || ''
  const paths = uniquePaths(
    source
      .split(/\r?\n/)
      .map(pathFromLine)
      .filter((p): p is string => p !== null),
  )
  return { paths, plainText: !uriList && paths.length > 0 }
}

export function pathsFromDataTransfer(dt: DataTransferLike | null | undefined): string[] {
  return readDataTransfer(dt).paths
}

export function dropResultMessageKey(mode: DropMode): string {
  return mode === 'move' ? 'navigator.movedInto' : mode === 'link' ? 'navigator.linkedInto' : 'navigator.copiedInto'
}
