// The help entries, their articles and the guided tours, built into the page. Pages mark what a tour points
// at with data-tour-id.
import { isMacPlatform } from '../platform/platformCapabilities'

export const HELP_CATEGORIES = ['browse', 'organize', 'connect', 'ai'] as const
export type HelpCategory = (typeof HELP_CATEGORIES)[number]

export interface HelpEntry {
  id: string
  titleKey: string
  category: HelpCategory
  route: string
  articlePath: string
  hintKey: string
  tourId: string
  tourEnabled: boolean
  hintEnabled: boolean
  applicability: { routes: string[]; platform?: 'windows' | 'macos' }
}

export interface TourStep {
  anchor: string
  titleKey: string
  bodyKey: string
  requireClick?: boolean
  // The examples of the first start that the body names, by the names they are stored under.
  names?: ExampleNames
}

export type ExampleNames = 'exampleWorkGroup' | 'exampleProjects'

export interface HelpTour {
  id: string
  titleKey: string
  steps: TourStep[]
}

const entry = (e: Omit<HelpEntry, 'tourEnabled' | 'hintEnabled'>): HelpEntry => ({ ...e, tourEnabled: true, hintEnabled: true })

export const HELP_ENTRIES: readonly HelpEntry[] = [
  entry({
    id: 'navigator',
    titleKey: 'help.entries.navigator.title',
    category: 'browse',
    route: '/navigator',
    articlePath: './content/navigator.md',
    hintKey: 'help.entries.navigator.hint',
    tourId: 'navigator',
    applicability: { routes: ['/navigator', '/'] },
  }),
  entry({
    id: 'search',
    titleKey: 'help.entries.search.title',
    category: 'browse',
    route: '/settings/discovery',
    articlePath: './content/search.md',
    hintKey: 'help.entries.search.hint',
    tourId: 'search',
    applicability: { routes: ['/settings/discovery', '/navigator'] },
  }),
  entry({
    id: 'work-groups',
    titleKey: 'help.entries.workGroups.title',
    category: 'organize',
    route: '/work-groups',
    articlePath: './content/work-groups.md',
    hintKey: 'concepts.workGroups',
    tourId: 'work-groups',
    applicability: { routes: ['/work-groups'] },
  }),
  entry({
    id: 'projects',
    titleKey: 'help.entries.projects.title',
    category: 'organize',
    route: '/projects',
    articlePath: './content/projects.md',
    hintKey: 'concepts.projects',
    tourId: 'projects',
    applicability: { routes: ['/projects'] },
  }),
  entry({
    id: 'providers',
    titleKey: 'help.entries.providers.title',
    category: 'connect',
    route: '/extensions/providers',
    articlePath: './content/providers.md',
    hintKey: 'help.entries.providers.hint',
    tourId: 'providers',
    applicability: { routes: ['/extensions/providers', '/providers'] },
  }),
  entry({
    id: 'ai',
    titleKey: 'help.entries.ai.title',
    category: 'ai',
    route: '/ai',
    articlePath: './content/ai.md',
    hintKey: 'concepts.ai',
    tourId: 'ai',
    applicability: { routes: ['/ai'] },
  }),
]

const step = (anchor: string, key: string, requireClick = false, names?: ExampleNames): TourStep => ({
  anchor,
  titleKey: `${key}.title`,
  bodyKey: `${key}.body`,
  ...(requireClick ? { requireClick } : {}),
  ...(names ? { names } : {}),
})

export const HELP_TOURS: readonly HelpTour[] = [
  {
    id: 'quickstart',
    titleKey: 'help.quickStartTitle',
    steps: [step('tour-navigator-list', 'tour.quickStart.browse'), step('tour-global-search', 'tour.quickStart.search')],
  },
  {
    id: 'navigator',
    titleKey: 'help.entries.navigator.title',
    steps: [
      step('tour-navigator-list', 'tour.navigator.list'),
      step('tour-navigator-path', 'tour.navigator.path'),
      step('tour-navigator-help', 'tour.navigator.help', true),
    ],
  },
  {
    id: 'search',
    titleKey: 'help.entries.search.title',
    steps: [
      step('tour-global-search', 'tour.search.open'),
      step('tour-search-input', 'tour.search.input', true),
      step('tour-search-scopes', 'tour.search.scopes'),
    ],
  },
  {
    id: 'work-groups',
    titleKey: 'help.entries.workGroups.title',
    steps: [
      step('tour-workgroups-list', 'tour.workGroups.list'),
      step('tour-workgroups-create', 'tour.workGroups.create'),
      step('tour-workgroups-group', 'tour.workGroups.group', true),
      step('tour-workgroups-rename', 'tour.workGroups.rename', false, 'exampleWorkGroup'),
    ],
  },
  {
    id: 'projects',
    titleKey: 'help.entries.projects.title',
    steps: [
      step('tour-projects-list', 'tour.projects.list'),
      step('tour-projects-create', 'tour.projects.create'),
      step('tour-projects-group', 'tour.projects.group', true),
      step('tour-projects-rename', 'tour.projects.rename', false, 'exampleProjects'),
    ],
  },
  {
    id: 'providers',
    titleKey: 'help.entries.providers.title',
    steps: [
      step('tour-providers-gateway', 'tour.providers.gateway'),
      step('tour-providers-backends', 'tour.providers.backends'),
      step('tour-providers-refresh', 'tour.providers.refresh', true),
    ],
  },
  { id: 'ai', titleKey: 'help.entries.ai.title', steps: [step('tour-ai-nav', 'tour.ai.nav'), step('tour-ai-panel', 'tour.ai.panel')] },
]

export const helpEntry = (id: string): HelpEntry | undefined => HELP_ENTRIES.find((e) => e.id === id)
export const helpTour = (id: string): HelpTour | undefined => HELP_TOURS.find((t) => t.id === id)
export const tourOf = (e: HelpEntry | undefined): HelpTour | undefined => (e ? helpTour(e.tourId) : undefined)

export const routeMatches = (path: string, route: string) => path === route || path.startsWith(`${route}/`)

// Entries that apply to a route; on the help center and below it, all of them.
export function helpEntriesFor(path: string, mac = isMacPlatform()): HelpEntry[] {
  const platform = mac ? 'macos' : 'windows'
  return HELP_ENTRIES.filter((e) => {
    if (e.applicability.platform && e.applicability.platform !== platform) return false
    if (routeMatches(path, '/help')) return true
    return e.applicability.routes.some((r) => routeMatches(path, r))
  })
}

// The articles are Markdown files, one folder per interface language (content/<lang>/<name>.md, the name
// of the entry's articlePath), loaded with the help center. A language without the article gets the
// English one, never another language's.
const ARTICLES = import.meta.glob<string>('./content/*/*.md', { query: '?raw', import: 'default' })

export interface Article {
  markdown: string
  lang: string
}

export function articleFile(e: HelpEntry | undefined, lang: string): { file: string; lang: string } | undefined {
  const name = e?.articlePath.split('/').pop()
  if (!name) return undefined
  for (const l of lang === 'en' ? ['en'] : [lang, 'en']) {
    const file = `./content/${l}/${name}`
    if (ARTICLES[file]) return { file, lang: l }
  }
  return undefined
}

export async function loadArticle(e: HelpEntry | undefined, lang: string): Promise<Article | null> {
  const found = articleFile(e, lang)
  if (!found) return null
  try {
    return { markdown: await ARTICLES[found.file](), lang: found.lang }
  } catch {
    return null
  }
}
