// The palette's tools (the tool runtime's tools and capabilities) and bookmarks (the browser provider's
// bookmark tree) with their page-level caches.
import type { Router } from 'vue-router'
import { paletteGetConfig } from '../ipc/palette'
import { providerGatewayStatus, providerList, type ProviderEntry } from '../ipc/providers'
import {
  asObject,
  callToolRuntimeCapability,
  errorText,
  getToolRuntimeGatewayStatus,
  isDestructiveBlockedError,
  listToolRuntimeCapabilities,
  listToolRuntimeTools,
  parseCapabilityList,
  parseToolList,
  type ToolRuntimeCapability,
  type ToolRuntimeTool,
} from '../ipc/toolRuntime'
import { openProviderItem } from '../explorer/locations/opening'
import { contributionsState } from '../stores/contributions'
import { toolRuntimeSection } from '../stores/packRoutes'
import { paletteFuzzyMatch } from './matching'
import { ready, unavailable, type PaletteItem, type PaletteSource, type PaletteToast } from './types'

// Runs `work` for every item with at most `workers` at a time, taking the items in list order.
async function withWorkers<T>(items: readonly T[], workers: number, work: (item: T) => Promise<void>): Promise<void> {
  let next = 0
  const worker = async () => {
    while (next < items.length) await work(items[next++])
  }
  await Promise.all(Array.from({ length: Math.min(workers, items.length) }, worker))
}

// --- tools -------------------------------------------------------------------------------------------

export interface ToolCatalogEntry {
  tool: ToolRuntimeTool
  capabilities: ToolRuntimeCapability[]
}

const CATALOG_FRESH_MS = 5 * 60_000
const MAX_TOOLS = 50
let catalog: { at: number; entries: ToolCatalogEntry[] } | null = null
let catalogBuild: Promise<ToolCatalogEntry[] | null> | null = null

async function buildCatalog(): Promise<ToolCatalogEntry[] | null> {
  try {
    const status = await getToolRuntimeGatewayStatus()
    if (status?.reachable !== true) return null
    const tools = parseToolList(await listToolRuntimeTools()).slice(0, MAX_TOOLS)
    const entries = tools.map((tool) => ({ tool, capabilities: [] as ToolRuntimeCapability[] }))
    await withWorkers(entries, 4, async (entry) => {
      try {
        entry.capabilities = parseCapabilityList(await listToolRuntimeCapabilities(entry.tool.id, false))
      } catch {
        // A tool whose capabilities cannot be listed stays without them.
      }
    })
    return entries
  } catch {
    return null
  }
}

// Built at most once per five minutes; searches during a build share it; a failure caches nothing.
export function toolCatalog(now = Date.now()): Promise<ToolCatalogEntry[] | null> {
  if (catalog && now - catalog.at < CATALOG_FRESH_MS) return Promise.resolve(catalog.entries)
  if (catalogBuild) return catalogBuild
  const build = buildCatalog().then((entries) => {
    if (entries) catalog = { at: Date.now(), entries }
    catalogBuild = null
    return entries
  })
  catalogBuild = build
  return build
}

export interface PaletteToolAction {
  enter: 'callCapability' | 'navigate'
  capabilityId?: string
  arguments?: Record<string, unknown>
}
export interface PaletteConfig {
  schemaVersion: number
  toolActions: Record<string, PaletteToolAction>
}

export function normalizePaletteConfig(value: unknown): PaletteConfig {
  const o = asObject(value)
  const config: PaletteConfig = { schemaVersion: typeof o?.schemaVersion === 'number' ? o.schemaVersion : 1, toolActions: {} }
  const actions = asObject(o?.toolActions)
  for (const [id, raw] of Object.entries(actions ?? {})) {
    const a = asObject(raw)
    if (!a) continue
    if (a.enter === 'callCapability') {
      const capabilityId = typeof a.capabilityId === 'string' ? a.capabilityId.trim() : ''
      if (!capabilityId) continue
      const args = asObject(a.arguments)
      config.toolActions[id] = args ? { enter: 'callCapability', capabilityId, arguments: args } : { enter: 'callCapability', capabilityId }
    } else config.toolActions[id] = { enter: 'navigate' }
  }
  return config
}

// Loaded at the first tool activation and kept until the page is reloaded; a failure keeps the default.
let paletteConfig: Promise<PaletteConfig> | null = null
function loadPaletteConfig(): Promise<PaletteConfig> {
  paletteConfig ??= paletteGetConfig().then((r) => normalizePaletteConfig(r.ok ? r.value : null))
  return paletteConfig
}

const toolRuntimeShown = () => !!toolRuntimeSection(contributionsState.document)

async function openToolRuntime(router: Router, toolId?: string, capabilityId?: string): Promise<void> {
  if (!toolRuntimeShown()) return
  const query: Record<string, string> = {}
  if (toolId) query.tool = toolId
  if (capabilityId) query.capability = capabilityId
  await router.push({ path: '/extensions/tool-runtime', query }).catch(() => undefined)
}

export async function activateTool(router: Router, entry: ToolCatalogEntry): Promise<PaletteToast | undefined> {
  const config = await loadPaletteConfig()
  const action = config.toolActions[entry.tool.id] ?? { enter: 'navigate' }
  const capabilityId = action.enter === 'callCapability' ? action.capabilityId : undefined
  if (!capabilityId || !entry.capabilities.some((c) => c.capabilityId === capabilityId)) {
    await openToolRuntime(router, entry.tool.id)
    return undefined
  }
  try {
    await callToolRuntimeCapability({ toolId: entry.tool.id, capabilityId, arguments: action.arguments ?? {}, execute: true, allowDestructive: false })
    return { toastKey: 'searchPalette.executedCapability', kind: 'info' }
  } catch (error) {
    await openToolRuntime(router, entry.tool.id, capabilityId)
    return isDestructiveBlockedError(errorText(error))
      ? { toastKey: 'searchPalette.destructiveInRuntime', kind: 'info' }
      : { toastKey: 'searchPalette.capabilityFailed', kind: 'error' }
  }
}

export function createToolsSource(router: Router): PaletteSource {
  return {
    id: 'tools',
    labelKey: 'searchPalette.scopes.tools',
    enabled: toolRuntimeShown,
    unavailableKey: 'searchPalette.status.toolsUnavailable',
    unavailableActionLabelKey: 'searchPalette.status.openToolRuntime',
    unavailableAction: () => openToolRuntime(router),
    async search(query, { fuzzy }) {
      const q = query.trim()
      if (!q) return ready()
      const entries = await toolCatalog()
      if (!entries) return unavailable()
      const items: PaletteItem[] = []
      for (const entry of entries) {
        const { tool } = entry
        if (paletteFuzzyMatch(tool.name, q, fuzzy))
          items.push({
            key: `tools:${tool.id}`,
            sourceId: 'tools',
            type: 'tool',
            title: tool.name,
            subtitle: tool.kind,
            activate: () => activateTool(router, entry),
          })
        for (const cap of entry.capabilities) {
          if (!paletteFuzzyMatch(cap.name, q, fuzzy)) continue
          items.push({
            key: `tools:${tool.id}:${cap.capabilityId}`,
            sourceId: 'tools',
            type: 'capability',
            title: cap.name,
            subtitle: tool.name,
            activate: () => openToolRuntime(router, tool.id, cap.capabilityId),
          })
        }
      }
      return ready(items)
    },
  }
}

// --- bookmarks ---------------------------------------------------------------------------------------

export interface PaletteBookmark {
  uri: string
  title: string
  url: string
  folderPath: string
  browserLabel: string
  profileLabel: string
}

const SNAPSHOT_FRESH_MS = 10 * 60_000
const MAX_LISTINGS = 2000
const MAX_BOOKMARKS = 10_000
const BROWSER_ROOT = 'zolt://browser'

interface QueuedFolder {
  uri: string
  depth: number
  browserLabel: string
  profileLabel: string
  segments: string[]
}

// A breadth-first walk of the browser provider's listings, four at a time; a listing that fails is skipped.
export async function collectBookmarks(): Promise<PaletteBookmark[]> {
  const out: PaletteBookmark[] = []
  const seen = new Set<string>([BROWSER_ROOT.toLowerCase()])
  const queue: QueuedFolder[] = [{ uri: BROWSER_ROOT, depth: -1, browserLabel: '', profileLabel: '', segments: [] }]
  let listings = 0
  const visit = async (folder: QueuedFolder) => {
    const r = await providerList(folder.uri)
    if (!r.ok || !r.value || (r.value.error && !r.value.requiredQuery?.length)) return
    for (const entry of (Array.isArray(r.value.entries) ? r.value.entries : []) as ProviderEntry[]) {
      const url = typeof entry.extra?.url === 'string' ? entry.extra.url.trim() : ''
      if (!entry.isDir && url) {
        if (out.length < MAX_BOOKMARKS)
          out.push({
            uri: entry.uri,
            title: entry.name,
            url,
            folderPath: folder.segments.join('/'),
            browserLabel: folder.browserLabel,
            profileLabel: folder.profileLabel,
          })
        continue
      }
      if (!entry.isDir || seen.has(entry.uri.toLowerCase())) continue
      seen.add(entry.uri.toLowerCase())
      const depth = folder.depth + 1
      queue.push({
        uri: entry.uri,
        depth,
        browserLabel: depth === 0 ? entry.name : folder.browserLabel,
        profileLabel: depth === 1 ? entry.name : folder.profileLabel,
        segments: depth >= 2 ? [...folder.segments, entry.name] : folder.segments,
      })
    }
  }
  while (queue.length && listings < MAX_LISTINGS && out.length < MAX_BOOKMARKS) {
    const batch = queue.splice(0, Math.min(4, MAX_LISTINGS - listings))
    listings += batch.length
    await withWorkers(batch, 4, visit)
  }
  return out
}

type Snapshot = { entries: PaletteBookmark[]; fetchedAt: number }
export type SnapshotAnswer = { status: 'fresh' | 'stale'; snapshot: Snapshot } | { status: 'unavailable' }

let snapshot: Snapshot | null = null
let pendingSnapshot: { promise: Promise<SnapshotAnswer>; dropped: boolean } | null = null

const previousOr = (): SnapshotAnswer => (snapshot ? { status: 'stale', snapshot } : { status: 'unavailable' })

export function bookmarkSnapshot(force = false, now = Date.now()): Promise<SnapshotAnswer> {
  if (!force && snapshot && now - snapshot.fetchedAt < SNAPSHOT_FRESH_MS) return Promise.resolve({ status: 'fresh', snapshot })
  if (pendingSnapshot && !force) return pendingSnapshot.promise
  if (pendingSnapshot) pendingSnapshot.dropped = true
  const mine = { dropped: false, promise: null as unknown as Promise<SnapshotAnswer> }
  mine.promise = (async (): Promise<SnapshotAnswer> => {
    try {
      const gateway = await providerGatewayStatus()
      if (!gateway.ok || gateway.value?.online !== true) return previousOr()
      const entries = await collectBookmarks()
      const taken = { entries, fetchedAt: Date.now() }
      if (!mine.dropped) snapshot = taken
      return { status: 'fresh', snapshot: taken }
    } catch {
      return previousOr()
    } finally {
      if (pendingSnapshot === mine) pendingSnapshot = null
    }
  })()
  pendingSnapshot = mine
  return mine.promise
}

export function createBookmarksSource(): PaletteSource {
  return {
    id: 'bookmarks',
    labelKey: 'searchPalette.scopes.bookmarks',
    enabled: () => true,
    unavailableKey: 'searchPalette.status.bookmarksUnavailable',
    unavailableActionLabelKey: 'searchPalette.status.refreshBookmarks',
    retainPanelOnStatusAction: true,
    unavailableAction: async () => void (await bookmarkSnapshot(true)),
    async search(query, { fuzzy }) {
      const q = query.trim()
      if (!q) return ready()
      const answer = await bookmarkSnapshot()
      if (answer.status === 'unavailable') return unavailable()
      const items: PaletteItem[] = answer.snapshot.entries
        .filter(
          (b) => paletteFuzzyMatch(b.title, q, fuzzy) || paletteFuzzyMatch(b.url, q, fuzzy) || (!!b.folderPath && paletteFuzzyMatch(b.folderPath, q, fuzzy)),
        )
        .map((b) => ({
          key: `bookmarks:${b.uri}`,
          sourceId: 'bookmarks',
          type: 'bookmark',
          title: b.title,
          subtitle: [b.browserLabel, b.profileLabel].filter((x) => x.trim()).join(' / '),
          icon: 'bookmark',
          activate: async () => {
            try {
              await openProviderItem(b.uri)
              return undefined
            } catch {
              return { toastKey: 'searchPalette.openFailed', kind: 'error' } as const
            }
          },
        }))
      const result = ready(items)
      if (answer.status === 'stale') result.hintKey = 'searchPalette.status.bookmarksStale'
      return result
    },
  }
}

export function resetRuntimeSourceCachesForTests(): void {
  catalog = null
  catalogBuild = null
  paletteConfig = null
  snapshot = null
  pendingSnapshot = null
}
