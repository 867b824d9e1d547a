// Drag and drop of the explorer: armed drag paths, the drop hint and the operations every drop target
// of the page uses.
import { reactive } from 'vue'
import { transportKind } from '../../ipc/client'
import { dndArmOutboundPaths, dndClearOutboundPaths } from '../../ipc/fileOps'
import { startDrag } from '../../ipc/window'
import { recordCopy, recordMove, transferPaths, transferTouched } from '../../taskCenter/fileOpsClient'
import { isMacPlatform } from '../../platform/platformCapabilities'
import { pathKey } from '../../taskCenter/paths'
import { explorerHooks } from '../commands/explorerHooks'
import { loadDrives } from '../locations'
import { decideDropMode, moveBlocked, PAGE_DRAG_TYPE, readDataTransfer, setVolumeRoots, type DropMode } from './dropRules'

// The host's mount points decide which POSIX paths share a volume; until they are known, drops copy.
let volumesRequest: Promise<void> | null = null
export function ensureVolumeRoots(): Promise<void> {
  if (!volumesRequest) {
    volumesRequest = loadDrives()
      .then((drives) => {
        if (drives.length) setVolumeRoots(drives.map((d) => d.path))
        else volumesRequest = null
      })
      .catch(() => {
        volumesRequest = null
      })
  }
  return volumesRequest
}

export const ARM_TTL_MS = 60_000

const armed = { paths: [] as string[], at: 0 }
let now: () => number = () => Date.now()
export function setDndClockForTests(clock: (() => number) | null): void {
  now = clock ?? (() => Date.now())
}

export interface DropHint {
  x: number
  y: number
  mode: DropMode
  target: string
  key: string
}
export const dropHintState = reactive<{ hint: DropHint | null }>({ hint: null })

function cleanPaths(paths: string[]): string[] {
  const seen = new Set<string>()
  const out: string[] = []
  for (const raw of paths) {
    const p = typeof raw === 'string' ? raw : ''
    if (!p.trim() || seen.has(pathKey(p))) continue
    seen.add(pathKey(p))
    out.push(p)
  }
  return out
}

export function armDragPaths(paths: string[]): void {
  void ensureVolumeRoots()
  armed.paths = cleanPaths(paths)
  armed.at = now()
  if (!isMacPlatform()) void dndArmOutboundPaths(armed.paths)
  loadDragImage()
}

// The picture under the pointer of a native drag out of the window: the program's icon at 32 × 32 as a
// PNG data URL, drawn once; null until it is drawn (or where it cannot be), and the drag then shows the
// window system's own icon.
export const DRAG_IMAGE_SIZE = 32
let dragImage: string | null = null
let dragImageAsked = false
function loadDragImage(): void {
  if (dragImageAsked || typeof Image === 'undefined' || typeof document === 'undefined') return
  dragImageAsked = true
  const icon = new Image()
  icon.onload = () => {
    const canvas = document.createElement('canvas')
    canvas.width = canvas.height = DRAG_IMAGE_SIZE
    const context = canvas.getContext('2d')
    if (!context) return
    context.drawImage(icon, 0, 0, DRAG_IMAGE_SIZE, DRAG_IMAGE_SIZE)
    try {
      dragImage = canvas.toDataURL('image/png')
    } catch {
      dragImage = null
    }
  }
  icon.src = '/app-icon.png'
}

// Where the page hands a row drag to the window's native drag: in the desktop window, which can drag
// files into other programs. A browser tab under the bridge (and a Mac-like host) keeps the page's own.
export const usesNativeDragOut = (): boolean => transportKind() === 'webview' && !isMacPlatform()

let nativeDragRunning = false

// A native drag of the paths out of the window, with the program's icon and the copy effect. One at a
// time; whatever happens, the armed paths are dropped at the end.
export async function startNativeDrag(paths: string[]): Promise<void> {
  const list = cleanPaths(paths)
  if (list.length === 0 || isMacPlatform() || nativeDragRunning) return
  nativeDragRunning = true
  try {
    await dndArmOutboundPaths(list)
    const r = await startDrag({ item: list, image: dragImage, options: { mode: 'copy' }, onEvent: () => undefined })
    if (!r.ok) console.warn('native file drag-out failed', r.error)
  } finally {
    nativeDragRunning = false
    void dndClearOutboundPaths()
  }
}

export function armedPaths(): string[] {
  if (armed.paths.length && now() - armed.at > ARM_TTL_MS) clearPageDragState()
  return [...armed.paths]
}

export function clearPageDragState(): void {
  armed.paths = []
  armed.at = 0
  dropHintState.hint = null
}

export function clearDragState(): void {
  clearPageDragState()
  void dndClearOutboundPaths()
}

export function clearDropHint(key?: string): void {
  if (!key || dropHintState.hint?.key === key) dropHintState.hint = null
}

// Starts a drag of rows. In the desktop window the page's drag gives way to the window's native drag of
// the files; elsewhere it is the page's own drag carrying our path list and file URIs, which this host's
// file managers and our own drop targets both read.
export function startRowDrag(event: DragEvent, paths: string[]): void {
  const list = cleanPaths(paths)
  armDragPaths(list)
  if (usesNativeDragOut()) {
    event.preventDefault()
    void startNativeDrag(list)
    return
  }
  const dt = event.dataTransfer
  if (!dt) return
  dt.effectAllowed = 'copyMove'
  dt.setData(PAGE_DRAG_TYPE, JSON.stringify(list))
  dt.setData('text/uri-list', list.map(fileUri).join('\r\n'))
}

export function fileUri(path: string): string {
  if (/^[A-Za-z]:[\\/]/.test(path)) return 'file:///' + encodeURI(path.replace(/\\/g, '/')).replace(/#/g, '%23').replace(/\?/g, '%3F')
  if (path.startsWith('\\\\')) return 'file:' + encodeURI(path.replace(/\\/g, '/')).replace(/#/g, '%23').replace(/\?/g, '%3F')
  return 'file://' + encodeURI(path).replace(/#/g, '%23').replace(/\?/g, '%3F')
}

function typesOf(event: DragEvent): string[] {
  return Array.from((event.dataTransfer?.types ?? []) as ArrayLike<string>)
}

// Sources known while hovering: armed paths; none for an outside drag; else the page selection.
function hoverSources(event: DragEvent): string[] | null {
  const list = armedPaths()
  if (list.length) return list
  const types = typesOf(event)
  if ((types.includes('Files') || types.includes('text/uri-list')) && !types.includes(PAGE_DRAG_TYPE)) return null
  return explorerHooks.selectedPaths()
}

const HINT_W = 236
const HINT_H = 54

function placeHint(event: DragEvent, mode: DropMode, target: string, key: string): void {
  let px = event.clientX
  let py = event.clientY
  if (px === 0 && py === 0 && event.currentTarget instanceof Element) {
    const r = event.currentTarget.getBoundingClientRect()
    px = r.left + r.width / 2
    py = r.top + r.height / 2
  }
  let x = px + 16
  let y = py + 18
  if (window.innerWidth < x + HINT_W) x = Math.max(8, px - HINT_W - 16)
  if (window.innerHeight < y + HINT_H) y = Math.max(8, py - HINT_H - 18)
  const old = dropHintState.hint
  if (old && old.key === key && old.mode === mode && old.target === target && Math.abs(old.x - x) < 3 && Math.abs(old.y - y) < 3) return
  dropHintState.hint = { x, y, mode, target, key }
}

export interface DragOverOptions {
  hintKey?: string
  hintTarget?: string
  rejectIfSelected?: boolean
}

export function dragOverTarget(event: DragEvent, target: string, options: DragOverOptions = {}): DropMode | null {
  void ensureVolumeRoots()
  const key = options.hintKey ?? target
  const sources = hoverSources(event)
  const mode = decideDropMode(sources, target, event)
  const selfSelected = options.rejectIfSelected && explorerHooks.selectedPaths().some((p) => pathKey(p) === pathKey(target))
  if (selfSelected || moveBlocked(mode, sources, target)) {
    clearDropHint(key)
    event.stopPropagation()
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'none'
    return null
  }
  event.preventDefault()
  event.stopPropagation()
  if (event.dataTransfer) event.dataTransfer.dropEffect = mode
  placeHint(event, mode, options.hintTarget ?? target, key)
  return mode
}

export type DropResult = { ok: true; mode: DropMode; count: number } | { ok: false; noop: 'same-location' } | { ok: false; error: string; mode?: DropMode }

const nextRender = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))

export async function dropOnTarget(event: DragEvent, target: string): Promise<DropResult> {
  event.preventDefault()
  event.stopPropagation()
  clearDropHint()
  try {
    const read = readDataTransfer(event.dataTransfer)
    await ensureVolumeRoots()
    const sources = read.paths.length ? read.paths : armedPaths().map((p) => (/^[A-Za-z]:|^\\\\|^\/\//.test(p) ? p.replace(/\//g, '\\') : p))
    let mode = decideDropMode(sources, target, event)
    // Text that merely names paths is no list of files that another program hands over: never move it.
    if (read.plainText && mode === 'move') mode = 'copy'
    if (!sources.length) return { ok: false, error: 'empty' }
    if (moveBlocked(mode, sources, target)) return { ok: false, noop: 'same-location' }
    await nextRender()
    const result = await transferPaths(sources, target, mode)
    // Whatever became of it, the folders it touched are read again (a move that copied an item but could
    // not remove it has changed the target too).
    const touched = transferTouched(mode, sources, target, result.paths)
    // What was transferred before a stop or a failure stays and can be undone.
    if (!result.ok && result.paths.length) {
      if (mode === 'copy') recordCopy(result.paths, result.replaced)
      else if (mode === 'move') recordMove(result.paths, result.sources, result.replaced)
    }
    if (!result.ok) {
      explorerHooks.refreshListings(touched.entries, touched.dirs)
      return { ok: false, mode, error: result.error ?? 'failed' }
    }
    if (mode === 'copy') recordCopy(result.paths, result.replaced)
    else if (mode === 'move') recordMove(result.paths, result.sources, result.replaced)
    explorerHooks.clearSelection()
    explorerHooks.refreshListings(touched.entries, touched.dirs)
    return { ok: true, mode, count: result.paths.length }
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) }
  } finally {
    clearPageDragState()
  }
}

// One pending hover action: a new key replaces the old one, the same key keeps its running timer.
export class HoverOpenTimer {
  private key: string | null = null
  private handle: ReturnType<typeof setTimeout> | null = null
  schedule(key: string, action: () => void, delay = 500): void {
    if (this.key === key && this.handle) return
    this.clear()
    this.key = key
    this.handle = setTimeout(() => {
      this.handle = null
      this.key = null
      action()
    }, delay)
  }
  clear(): void {
    if (this.handle) clearTimeout(this.handle)
    this.handle = null
    this.key = null
  }
}
