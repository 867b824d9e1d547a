// The palette's "knowledge" scope: a pause, then one search of the knowledge service; only the latest
// search answers.
import { knowledgeServiceSearch } from '../ipc/knowledge'
import { explorerLinks } from './links'
import { ready, unavailable, type PaletteItem, type PaletteSource } from './types'
import { currentPlatformCapabilities } from '../platform/platformCapabilities'
import { openKnowledgeDoc } from '../knowledge/document'

export const KNOWLEDGE_SEARCH_DELAY_MS = 180
export const KNOWLEDGE_TOPK = 8

let searches = 0
const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export function createKnowledgeSearchSource(): PaletteSource {
  return {
    id: 'knowledge',
    labelKey: 'searchPalette.scopes.knowledge',
    enabled: () => true,
    unavailableKey: 'searchPalette.status.knowledgeUnavailable',
    async search(query, { current } = { fuzzy: false }) {
      const mine = ++searches
      const q = query.trim()
      if (!q) return ready()
      await wait(KNOWLEDGE_SEARCH_DELAY_MS)
      // Overtaken by a newer search, or the palette closed meanwhile: nothing to say and nothing sent.
      if (mine !== searches || (current && !current())) return null
      const r = await knowledgeServiceSearch(q, KNOWLEDGE_TOPK, 'file')
      if (!r.ok) return unavailable()
      if (mine !== searches) return null
      const root = r.value.root || r.value.index?.root || ''
      // The service names documents with "/"; the host's separator joins them to the root.
      const sep = currentPlatformCapabilities().pathSeparator === '\\' ? '\\' : '/'
      const hits = (Array.isArray(r.value.hits) ? r.value.hits : []).slice(0, KNOWLEDGE_TOPK)
      const items: PaletteItem[] = hits.map((hit) => {
        const display = hit.path.replace(/[/\\]/g, sep)
        const full = root ? root + sep + display : display
        return {
          key: `knowledge:note:${hit.path}`,
          sourceId: 'knowledge',
          type: 'file',
          title: hit.title,
          subtitle: hit.snippet,
          iconPath: full,
          activate: async ({ ctrl }) => {
            if (ctrl) await explorerLinks.reveal(full)
            else openKnowledgeDoc(hit.path)
          },
        }
      })
      if (root && items.length) explorerLinks.requestIcons(items.map((i) => i.iconPath as string))
      return ready(items)
    },
  }
}

export function resetKnowledgeSearchForTests(): void {
  searches = 0
}
