// Page-wide icon client: queues icon requests, sends them in batches to shell_icon_get_many, keeps the
// returned data URLs in a bounded cache that components read reactively, remembers recent thumbnail misses
// and drops work that is no longer wanted. Attempt numbers and a generation counter decide whether an
// answer still counts, so withdrawn or cancelled work can never deliver.
import { shallowReactive } from 'vue'
import { perfProbeEnabled, perfProbeLog, perfSpan } from '../../boot/perfProbe'
import { shellIconGetMany, type ShellIconResult } from '../../ipc/shellIcons'

export const ICON_CACHE_MAX_ENTRIES = 4096
export const ICON_CACHE_MAX_BYTES = 48 * 1024 * 1024
export const THUMB_MISS_TTL_MS = 120_000
export const THUMB_MISS_MAX_KEYS = 4096
export const BATCH_DELAY_MS = 40
export const ICON_BATCH = 40
export const THUMB_BATCH = 8

export interface IconRequestItem {
  path: string
  preferThumbnail?: boolean
}
export interface IconRequestOptions {
  priority?: boolean
}

interface QueuedRequest {
  key: string
  path: string
  size: number
  preferThumbnail: boolean
  attempt: number
}

interface CacheMeta {
  bytes: number
  soft: boolean
}

export const iconKey = (path: string, size: number) => `${size}|${path}`
const pathOfKey = (key: string) => key.slice(key.indexOf('|') + 1)

// The reactive part: components read images from here.
export const shellIconImages = shallowReactive(new Map<string, string>())

// Least recently used first (a Map keeps insertion order).
const cacheOrder = new Map<string, CacheMeta>()
let cacheBytes = 0
let visiblePaths = new Set<string>()
const thumbMisses = new Map<string, number>()

let queue: QueuedRequest[] = []
const pending = new Set<string>()
const attempts = new Map<string, number>()
let attemptCounter = 1
let batchTimer: ReturnType<typeof setTimeout> | null = null
let running = false
let generation = 0
let deliveries: { key: string; dataUrl: string }[] = []
let deliveryFrame: number | null = null
const probeFailures = new Map<string, number>()

const nextAttempt = () => attemptCounter++

function touch(key: string): void {
  const meta = cacheOrder.get(key)
  if (!meta) return
  meta.soft = false
  cacheOrder.delete(key)
  cacheOrder.set(key, meta)
}

function removeEntry(key: string): void {
  const meta = cacheOrder.get(key)
  if (!meta) return
  cacheOrder.delete(key)
  cacheBytes -= meta.bytes
  const url = shellIconImages.get(key)
  shellIconImages.delete(key)
  if (url && url.startsWith('blob:') && typeof URL !== 'undefined' && URL.revokeObjectURL) URL.revokeObjectURL(url)
}

function pickVictim(): string | null {
  const tiers: ((key: string, meta: CacheMeta) => boolean)[] = [
    (k, m) => !visiblePaths.has(pathOfKey(k)) && m.soft,
    (k) => !visiblePaths.has(pathOfKey(k)),
    (_k, m) => m.soft,
    () => true,
  ]
  for (const test of tiers) {
    for (const [key, meta] of cacheOrder) if (test(key, meta)) return key
  }
  return null
}

function evict(): void {
  while (cacheOrder.size > ICON_CACHE_MAX_ENTRIES || cacheBytes > ICON_CACHE_MAX_BYTES) {
    const victim = pickVictim()
    if (!victim) return
    removeEntry(victim)
  }
}

function storeImage(key: string, dataUrl: string): void {
  removeEntry(key)
  cacheOrder.set(key, { bytes: dataUrl.length, soft: false })
  shellIconImages.set(key, dataUrl)
  cacheBytes += dataUrl.length
  evict()
}

function soften(key: string): void {
  const meta = cacheOrder.get(key)
  if (meta) meta.soft = true
}

function rememberMiss(key: string): void {
  const now = Date.now()
  if (thumbMisses.size >= THUMB_MISS_MAX_KEYS) {
    for (const [k, expiry] of thumbMisses) if (expiry <= now) thumbMisses.delete(k)
  }
  if (thumbMisses.size >= THUMB_MISS_MAX_KEYS) {
    const oldest = thumbMisses.keys().next().value
    if (oldest !== undefined) thumbMisses.delete(oldest)
  }
  thumbMisses.delete(key)
  thumbMisses.set(key, now + THUMB_MISS_TTL_MS)
}

function missRemembered(key: string): boolean {
  const expiry = thumbMisses.get(key)
  if (expiry === undefined) return false
  if (expiry <= Date.now()) {
    thumbMisses.delete(key)
    return false
  }
  return true
}

function clearRequestMark(key: string): void {
  pending.delete(key)
  attempts.delete(key)
}

const isCurrent = (r: QueuedRequest) => attempts.get(r.key) === r.attempt

// Steps shared by single and priority requests: null when nothing has to be sent.
function prepare(rawPath: string, size: number, preferThumbnail: boolean): QueuedRequest | null {
  const path = rawPath ?? ''
  if (!path) return null
  const key = iconKey(path, size)
  if (shellIconImages.has(key)) {
    touch(key)
    return null
  }
  if (preferThumbnail && missRemembered(key)) return null
  let attempt: number
  if (pending.has(key)) attempt = attempts.get(key) ?? nextAttempt()
  else {
    attempt = nextAttempt()
    pending.add(key)
  }
  attempts.set(key, attempt)
  return { key, path, size, preferThumbnail, attempt }
}

function armTimer(): void {
  if (batchTimer !== null || running) return
  batchTimer = setTimeout(() => {
    batchTimer = null
    void runBatchLoop()
  }, BATCH_DELAY_MS)
}

export function requestShellIcon(path: string, size = 20, preferThumbnail = true, options: IconRequestOptions = {}): void {
  const request = prepare(path, size, preferThumbnail)
  if (!request) return
  const queued = queue.find((r) => r.key === request.key)
  if (queued) {
    queued.attempt = request.attempt
    queued.preferThumbnail = request.preferThumbnail
  } else if (options.priority) queue.unshift(request)
  else queue.push(request)
  armTimer()
}

export function requestShellIcons(items: readonly (string | IconRequestItem)[], size = 20, preferThumbnail = true, options: IconRequestOptions = {}): void {
  const normalised = items.map((item) =>
    typeof item === 'string' ? { path: item, thumb: preferThumbnail } : { path: item.path, thumb: item.preferThumbnail ?? preferThumbnail },
  )
  if (!options.priority) {
    for (const item of normalised) requestShellIcon(item.path, size, item.thumb)
    return
  }
  const fresh: QueuedRequest[] = []
  const seen = new Set<string>()
  for (const item of normalised) {
    const request = prepare(item.path, size, item.thumb)
    if (!request) continue
    const at = fresh.findIndex((r) => r.key === request.key)
    if (at >= 0) fresh[at] = request
    else fresh.push(request)
    seen.add(request.key)
  }
  if (fresh.length === 0) return
  queue = [...fresh, ...queue.filter((r) => !seen.has(r.key))]
  armTimer()
}

export function cachedShellIcon(path: string, size = 20): string | null {
  const key = iconKey(path, size)
  const url = shellIconImages.get(key)
  if (url === undefined) return null
  touch(key)
  return url
}

export const hasCachedShellIcon = (path: string, size = 20) => shellIconImages.has(iconKey(path ?? '', size))
export const isKnownThumbless = (path: string, size = 20) => missRemembered(iconKey(path ?? '', size))

export function setVisibleIconPaths(paths: Iterable<string>): void {
  const next = new Set<string>()
  for (const p of paths) {
    const t = p ?? ''
    if (t) next.add(t)
  }
  visiblePaths = next
}

export function forgetIconRequests(paths: Iterable<string>, size?: number): void {
  const gone = new Set<string>()
  for (const p of paths) {
    const t = p ?? ''
    if (t) gone.add(t)
  }
  if (gone.size === 0) return
  queue = queue.filter((r) => {
    if (!gone.has(r.path) || (size !== undefined && r.size !== size)) return true
    clearRequestMark(r.key)
    return false
  })
  if (size !== undefined) {
    for (const path of gone) {
      const key = iconKey(path, size)
      clearRequestMark(key)
      soften(key)
    }
    return
  }
  for (const key of [...pending]) if (gone.has(pathOfKey(key))) clearRequestMark(key)
  for (const key of cacheOrder.keys()) if (gone.has(pathOfKey(key))) soften(key)
}

export function dropThumbnailRequests(): void {
  queue = queue.filter((r) => {
    if (r.preferThumbnail !== true) return true
    clearRequestMark(r.key)
    return false
  })
}

function cancelFrame(): void {
  if (deliveryFrame === null) return
  if (typeof cancelAnimationFrame === 'function') cancelAnimationFrame(deliveryFrame)
  else clearTimeout(deliveryFrame)
  deliveryFrame = null
}

export function cancelAllIconRequests(): void {
  generation++
  queue = []
  pending.clear()
  attempts.clear()
  deliveries = []
  visiblePaths = new Set()
  if (batchTimer !== null) clearTimeout(batchTimer)
  batchTimer = null
  cancelFrame()
  for (const meta of cacheOrder.values()) meta.soft = true
}

export const iconQueueLength = () => queue.length
export function iconCacheStats(): { entries: number; bytes: number; soft: number } {
  let soft = 0
  for (const meta of cacheOrder.values()) if (meta.soft) soft++
  return { entries: cacheOrder.size, bytes: cacheBytes, soft }
}

function flushDeliveries(): void {
  deliveryFrame = null
  const list = deliveries
  deliveries = []
  for (const { key, dataUrl } of list) storeImage(key, dataUrl)
}

function deliver(request: QueuedRequest, dataUrl: string, gen: number): void {
  if (gen !== generation || !isCurrent(request)) return
  deliveries.push({ key: request.key, dataUrl })
  if (deliveryFrame !== null) return
  deliveryFrame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(flushDeliveries) : (setTimeout(flushDeliveries, 16) as unknown as number)
}

// Icons always go before thumbnails: up to 40 icon-only requests, else up to 8 thumbnail requests.
function takeBatch(): QueuedRequest[] {
  const iconOnly = queue.filter((r) => r.preferThumbnail !== true)
  const batch = iconOnly.length > 0 ? iconOnly.slice(0, ICON_BATCH) : queue.slice(0, THUMB_BATCH)
  const taken = new Set(batch)
  queue = queue.filter((r) => !taken.has(r))
  return batch
}

function groupBatch(batch: QueuedRequest[]): { size: number; thumb: boolean; requests: QueuedRequest[] }[] {
  const groups = new Map<string, { size: number; thumb: boolean; requests: QueuedRequest[] }>()
  for (const r of batch) {
    const id = `${r.size}|${r.preferThumbnail ? 1 : 0}`
    let group = groups.get(id)
    if (!group) groups.set(id, (group = { size: r.size, thumb: r.preferThumbnail, requests: [] }))
    group.requests.push(r)
  }
  return [...groups.values()]
}

function probeResults(kept: QueuedRequest[], byPath: Map<string, ShellIconResult>, size: number, thumb: boolean): void {
  const missing = kept.filter((r) => !byPath.get(r.path)?.dataUrl)
  for (const r of kept) {
    if (byPath.get(r.path)?.dataUrl) probeFailures.delete(r.path)
    else probeFailures.set(r.path, (probeFailures.get(r.path) ?? 0) + 1)
  }
  if (missing.length === 0) return
  const t = thumb ? 1 : 0
  perfProbeLog('shell_thumb_incomplete', { n: kept.length, got: kept.length - missing.length, missing: missing.length, size, thumb: t, q: queue.length })
  for (const r of missing) {
    const fails = probeFailures.get(r.path) ?? 0
    if (fails >= 2) perfProbeLog('shell_thumb_suspect', { path: r.path, fails, thumb: t })
  }
}

async function runBatchLoop(): Promise<void> {
  if (running || queue.length === 0) return
  running = true
  const gen = generation
  try {
    while (queue.length > 0 && gen === generation) {
      for (const group of groupBatch(takeBatch())) {
        if (gen !== generation) break
        const kept = group.requests.filter(isCurrent)
        if (kept.length === 0) continue
        const paths = kept.map((r) => r.path)
        const answer = await perfSpan(
          'shell_icon_batch',
          () => shellIconGetMany(paths, group.size, group.thumb),
          () => ({ n: paths.length, size: group.size, thumb: group.thumb ? 1 : 0, queue: queue.length }),
        )
        if (gen !== generation) break
        if (!answer.ok) {
          for (const r of kept) if (isCurrent(r)) clearRequestMark(r.key)
          if (perfProbeEnabled()) perfProbeLog('shell_thumb_batch_ipc_error', { n: paths.length, size: group.size, thumb: group.thumb ? 1 : 0 })
          continue
        }
        const byPath = new Map<string, ShellIconResult>()
        for (const result of Array.isArray(answer.value) ? answer.value : []) if (result && typeof result.path === 'string') byPath.set(result.path, result)
        for (const r of kept) {
          if (!isCurrent(r)) continue
          const result = byPath.get(r.path)
          if (result?.dataUrl) deliver(r, result.dataUrl, gen)
          else if (group.thumb && result?.thumbMiss === 'none') rememberMiss(r.key)
          if (isCurrent(r)) clearRequestMark(r.key)
        }
        if (perfProbeEnabled()) probeResults(kept, byPath, group.size, group.thumb)
      }
    }
  } finally {
    running = false
    if (queue.length > 0) armTimer()
  }
}

export function resetIconClientForTests(): void {
  cancelAllIconRequests()
  shellIconImages.clear()
  cacheOrder.clear()
  cacheBytes = 0
  thumbMisses.clear()
  probeFailures.clear()
  attemptCounter = 1
  running = false
}
