// The palette's sources besides the commands: files from the global search, project workspaces, work
// groups, knowledge documents and the search entries of feature packs; tools and browser bookmarks are in
// runtimeSources.ts.
import type { Router } from 'vue-router'
import { discoverySearch, type DiscoveryHit } from '../ipc/discovery'
import { projectsWorkspaceList, type WorkspaceList } from '../ipc/projects'
import { contributionsState } from '../stores/contributions'
import { packSearchEntries, validRoutes, type PackSearchEntry } from '../stores/packRoutes'
import { currentPlatformCapabilities } from '../platform/platformCapabilities'
import { createKnowledgeSearchSource } from './knowledgeSearch'
import { createCommandSource, servedRoute, type Translate } from './commands'
import { explorerLinks } from './links'
import { createBookmarksSource, createToolsSource, resetRuntimeSourceCachesForTests } from './runtimeSources'
import { paletteFuzzyMatch, rankByFuzzyScore, toFuzzyFilePattern } from './matching'
import { ready, unavailable, type PaletteCommand, type PaletteItem, type PalettePage, type PaletteSource, type PaletteSourceResult } from './types'

export const SEARCH_DELAY_MS = 180
const OPEN_FAILED = { toastKey: 'searchPalette.openFailed', kind: 'error' } as const

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

// The global search answers with "/" separators; a host whose paths use "\" gets them turned.
function hostPath(path: string): string {
  const caps = currentPlatformCapabilities()
  return caps.os === 'windows' && caps.pathSeparator === '\\' ? path.replace(/\//g, '\\') : path
}

// --- files -------------------------------------------------------------------------------------------

let fileSearches = 0

function fileItem(hit: DiscoveryHit, router: Router): PaletteItem {
  const path = hostPath(hit.path)
  return {
    key: `files:${path}:${hit.name}`,
    sourceId: 'files',
    type: hit.isDir ? 'folder' : 'file',
    title: hit.name,
    subtitle: path,
    iconPath: path,
    activate: async ({ ctrl }) => {
      const done = ctrl ? await explorerLinks.reveal(path) : hit.isDir ? await explorerLinks.openFolder(router, path) : await explorerLinks.openFile(path)
      return done ? undefined : OPEN_FAILED
    },
  }
}

export function createFilesSource(router: Router): PaletteSource {
  return {
    id: 'files',
    labelKey: 'searchPalette.scopes.files',
    enabled: () => true,
    unavailableKey: 'searchPalette.status.filesUnavailable',
    unavailableActionLabelKey: servedRoute(router, '/settings/discovery') ? 'searchPalette.status.openDiscovery' : undefined,
    unavailableAction: () => void router.push('/settings/discovery'),
    viewAll: { labelKey: 'searchPalette.viewAllFiles', overlay: true },
    async search(query, { fuzzy, current }): Promise<PaletteSourceResult | null> {
      const q = query.trim()
      if (!q) return ready()
      // Only the last of a burst of keystrokes reaches the back end, and only while the palette is open.
      const mine = ++fileSearches
      await wait(SEARCH_DELAY_MS)
      if (mine !== fileSearches || (current && !current())) return null
      const r = fuzzy ? await discoverySearch(toFuzzyFilePattern(q), { offset: 0, limit: 32 }) : await discoverySearch(q, { offset: 0, limit: 8 })
      if (mine !== fileSearches) return null
      if (!r.ok) return unavailable()
      const hits = Array.isArray(r.value?.hits) ? r.value.hits : []
      const kept = fuzzy ? rankByFuzzyScore(hits, (h) => h.name, q).slice(0, 8) : hits.slice(0, 8)
      const items = kept.map((h) => fileItem(h, router))
      explorerLinks.requestIcons(items.map((i) => i.iconPath as string))
      return ready(items)
    },
    async searchAll(query, _options, offset, limit): Promise<PalettePage> {
      const q = query.trim()
      if (!q) return { items: [], totalCount: 0, offset, hasMore: false }
      const r = await discoverySearch(q, { offset, limit })
      if (!r.ok) throw new Error(r.error)
      const hits = Array.isArray(r.value?.hits) ? r.value.hits : []
      const items = hits.map((h) => fileItem(h, router))
      explorerLinks.requestIcons(items.map((i) => i.iconPath as string))
      const totalCount = typeof r.value.totalCount === 'number' ? r.value.totalCount : hits.length
      return { items, totalCount, offset, hasMore: offset + hits.length < totalCount }
    },
  }
}

// --- projects ----------------------------------------------------------------------------------------

const PROJECTS_SHARED_MS = 10_000
let projectsRequest: { at: number; promise: Promise<WorkspaceList | null> } | null = null

// One request serves every search for ten seconds from the moment it was made; a failure is forgotten.
function cachedWorkspaceList(): Promise<WorkspaceList | null> {
  const now = Date.now()
  if (projectsRequest && now - projectsRequest.at < PROJECTS_SHARED_MS) return projectsRequest.promise
  const entry = {
    at: now,
    promise: projectsWorkspaceList().then((r) => {
      if (r.ok && r.value && Array.isArray(r.value.workspaces)) return r.value
      if (projectsRequest === entry) projectsRequest = null
      return null
    }),
  }
  projectsRequest = entry
  return entry.promise
}

export function createProjectsSource(router: Router): PaletteSource {
  const projectsPage = () => servedRoute(router, '/projects')
  return {
    id: 'projects',
    labelKey: 'searchPalette.scopes.projects',
    enabled: () => true,
    unavailableKey: 'searchPalette.status.projectsUnavailable',
    unavailableActionLabelKey: projectsPage() ? 'searchPalette.status.openProjects' : undefined,
    unavailableAction: () => void router.push('/projects'),
    async search(query) {
      if (!query.trim()) return ready()
      const list = await cachedWorkspaceList()
      if (!list) return unavailable()
      const ranked = rankByFuzzyScore(list.workspaces, (w) => w.project?.displayName ?? '', query)
      return ready(
        ranked.map((w) => ({
          key: `projects:${w.project.slug}`,
          sourceId: 'projects',
          type: 'project',
          title: w.project.displayName,
          subtitle: w.path,
          activate: async () => {
            // Without the projects page in this build the workspace folder opens in the explorer.
            if (projectsPage()) await router.push({ name: 'projects', query: { slug: w.project.slug } })
            else if (!(await explorerLinks.openFolder(router, w.path))) return OPEN_FAILED
          },
        })),
      )
    },
  }
}

// --- work groups -------------------------------------------------------------------------------------

export function createWorkGroupsSource(router: Router): PaletteSource {
  return {
    id: 'workgroups',
    labelKey: 'searchPalette.scopes.workgroups',
    enabled: () => true,
    unavailableKey: 'searchPalette.status.workGroupsUnavailable',
    async search(query) {
      if (!query.trim()) return ready()
      const doc = await explorerLinks.loadWorkGroups()
      if (!doc) return unavailable()
      const ranked = rankByFuzzyScore(doc.workGroups, (g) => g.name ?? '', query)
      return ready(
        ranked.map((g) => ({
          key: `workgroups:${g.id}`,
          sourceId: 'workgroups',
          type: 'workgroup',
          title: g.name,
          subtitleKey: 'searchPalette.workGroupMembers',
          subtitleParams: { count: Array.isArray(g.memberPaths) ? g.memberPaths.length : 0 },
          activate: async () => {
            if (g.id !== doc.activeWorkGroupId) {
              const switched = await explorerLinks.switchWorkGroup(g.id)
              if (switched === 'savePrompt') return { toastKey: 'workGroups.errorSavePrompt', kind: 'error' }
              if (switched === 'failed') return OPEN_FAILED
            }
            // The work-groups page shows the group when this build has it; else its tabs are the answer.
            await router.push(servedRoute(router, '/work-groups') ? { name: 'work-groups' } : '/navigator')
          },
        })),
      )
    },
  }
}

// --- feature-pack search entries ---------------------------------------------------------------------

export type SearchEntry = PackSearchEntry

// Contributed entries with an id, a label and a valid route (a fixed path or a contributed route) that
// this build serves.
export function paletteSearchEntries(router: Router): SearchEntry[] {
  const c = contributionsState.document
  return packSearchEntries(c, validRoutes(c)).filter((e) => servedRoute(router, e.route))
}

export function createExtensionsSource(router: Router, translate: Translate): PaletteSource {
  return {
    id: 'extensions',
    labelKey: 'searchPalette.scopes.extensions',
    enabled: () => paletteSearchEntries(router).length > 0,
    unavailableKey: 'searchPalette.status.extensionsUnavailable',
    async search(query, { fuzzy }) {
      const q = query.trim()
      if (!q) return ready()
      const items: PaletteItem[] = []
      for (const e of paletteSearchEntries(router)) {
        const label = translate(e.labelKey)
        // Fuzzy: the label or one keyword holds the query's letters in order; plain: the joined text holds it.
        const texts = [label, ...e.keywords]
        const hit = fuzzy ? texts.some((t) => paletteFuzzyMatch(t, q, true)) : paletteFuzzyMatch(texts.join(' '), q, false)
        if (!hit) continue
        items.push({
          key: `extensions:${e.packId}:${e.id}`,
          sourceId: 'extensions',
          type: 'extension',
          title: label,
          subtitle: e.packName,
          activate: () => void router.push(e.route),
        })
      }
      return ready(items)
    },
  }
}

export function buildPaletteSources(router: Router, commands: () => readonly PaletteCommand[], translate: Translate): PaletteSource[] {
  return [
    createCommandSource(commands),
    createFilesSource(router),
    createProjectsSource(router),
    createWorkGroupsSource(router),
    createToolsSource(router),
    createBookmarksSource(),
    createKnowledgeSearchSource(),
    createExtensionsSource(router, translate),
  ]
}

export function resetPaletteSourceCachesForTests(): void {
  fileSearches = 0
  projectsRequest = null
  resetRuntimeSourceCachesForTests()
}
