// The palette's command list and the source that searches it.
import type { Router } from 'vue-router'
import { comparePageText } from '../i18n/pageLocale'
import { contributionsState } from '../stores/contributions'
import { packPaletteCommands, validRoutes } from '../stores/packRoutes'
import { lockVaultWindowAction } from '../knowledge/vault'
import { paletteFuzzyScore } from './matching'
import { ready, type PaletteCommand, type PaletteCommandGroup, type PaletteItem, type PaletteSource } from './types'

export type Translate = (key: string, params?: Record<string, unknown>) => string
type Hook = (() => void | Promise<void>) | undefined

// True when this build carries a page for the path; the catch-all only sends unknown paths back home.
export function servedRoute(router: Router, path: string): boolean {
  const matched = router.resolve(path).matched
  return matched.length > 0 && !matched.some((m) => m.path.startsWith('/:'))
}

interface BuiltIn {
  id: string
  group: PaletteCommandGroup
  titleKey: string
  keywords: string[]
  route?: string
  hook?: 'goUp' | 'refreshHealth' | 'reloadWindow' | 'lockVaultWindow'
}

const BUILT_IN: readonly BuiltIn[] = [
  { id: 'nav.go-up', group: 'Navigate', titleKey: 'commands.goUp', keywords: ['parent', 'up', 'navigator', 'explorer', '向上'], hook: 'goUp' },
  {
    id: 'nav.open-navigator',
    group: 'Navigate',
    titleKey: 'commands.openNavigator',
    keywords: ['browse', 'files', 'home', 'explorer', '导航', '资源管理器', '导航器'],
    route: '/navigator',
  },
  {
    id: 'view.discovery',
    group: 'View',
    titleKey: 'commands.openDiscovery',
    keywords: ['everything', 'search', '搜索', '发现', '设置'],
    route: '/settings/discovery',
  },
  { id: 'view.providers', group: 'View', titleKey: 'commands.openProviders', keywords: ['rclone', 'knowledge', 'zolt'], route: '/extensions/providers' },
  { id: 'view.work-groups', group: 'View', titleKey: 'commands.openWorkGroups', keywords: ['wg', 'tabs', '工作组'], route: '/work-groups' },
  { id: 'view.projects', group: 'View', titleKey: 'commands.openProjects', keywords: ['project', 'board', '项目'], route: '/projects' },
  { id: 'view.ai', group: 'View', titleKey: 'commands.openAi', keywords: ['ai', 'mcp', 'skills', 'agent', 'llm', '人工智能', '智能'], route: '/ai' },
  { id: 'view.extensions', group: 'View', titleKey: 'commands.openExtensions', keywords: ['marketplace', 'vnext', 'plugins', '扩展'], route: '/extensions' },
  { id: 'view.settings', group: 'View', titleKey: 'commands.openSettings', keywords: ['preferences', 'core', 'options', '设置'], route: '/settings' },
  {
    id: 'view.health',
    group: 'View',
    titleKey: 'commands.openHealth',
    keywords: ['status', 'version', 'diagnostics', 'settings', '健康', '设置'],
    route: '/settings/health',
  },
  { id: 'action.refresh-health', group: 'Actions', titleKey: 'commands.refreshHealth', keywords: ['health', 'reload', 'status'], hook: 'refreshHealth' },
  {
    id: 'action.reload-window',
    group: 'Actions',
    titleKey: 'commands.reloadWindow',
    keywords: ['reload', 'window', 'refresh', 'vscode', '重载', '重新加载', '刷新窗口'],
    hook: 'reloadWindow',
  },
  {
    id: 'action.lock-vault-window',
    group: 'Actions',
    titleKey: 'commands.lockVaultWindow',
    keywords: ['vault', 'secret', 'lock', 'knowledge', '密钥', '锁定', '解锁窗口'],
    hook: 'lockVaultWindow',
  },
]

export interface ShellHooks {
  ensureNavigatorThenGoUp?: Hook
  refreshHealth?: Hook
  reloadWindow?: Hook
}

// A command is offered only when what it does exists in this build: its page is served, or the shell
// handed over its action. Contributed commands follow the built-in ones.
export function buildPaletteCommands(router: Router, hooks: ShellHooks, translate: Translate): PaletteCommand[] {
  const byHook = {
    goUp: hooks.ensureNavigatorThenGoUp,
    refreshHealth: hooks.refreshHealth,
    reloadWindow: hooks.reloadWindow,
    lockVaultWindow: lockVaultWindowAction(translate),
  }
  const out: PaletteCommand[] = []
  for (const c of BUILT_IN) {
    let run: (() => void | Promise<void>) | undefined
    if (c.route !== undefined) {
      const route = c.route
      if (servedRoute(router, route)) run = () => void router.push(route)
    } else if (c.hook) run = byHook[c.hook]
    if (run) out.push({ id: c.id, title: translate(c.titleKey), group: c.group, keywords: c.keywords, run })
  }
  // Contributed commands whose route, when they have one, is valid (a fixed path or a contributed route)
  // and served by this build.
  const valid = new Set([...validRoutes(contributionsState.document)].filter((r) => servedRoute(router, r)))
  return [...out, ...packPaletteCommands(contributionsState.document, valid, router, translate)]
}

const GROUP_KEYS: Record<PaletteCommandGroup, string> = {
  Navigate: 'commands.groups.navigate',
  View: 'commands.groups.view',
  Actions: 'commands.groups.actions',
}

function commandItem(c: PaletteCommand): PaletteItem {
  return {
    key: `commands:${c.id}`,
    sourceId: 'commands',
    type: 'command',
    title: c.title,
    subtitleKey: GROUP_KEYS[c.group],
    group: c.group,
    activate: () => void c.run(),
  }
}

// Every command for an empty query, in list order; otherwise the best of the title's score and the score of
// title plus keywords. Matching here is always by score, whatever the fuzzy switch says.
export function searchCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  const q = query.trim()
  if (!q) return [...commands]
  const scored: { c: PaletteCommand; score: number }[] = []
  for (const c of commands) {
    const a = paletteFuzzyScore(q, c.title)
    const b = paletteFuzzyScore(q, [c.title, ...(c.keywords ?? [])].join(' '))
    if (a === null && b === null) continue
    scored.push({ c, score: Math.max(a ?? -Infinity, b ?? -Infinity) })
  }
  scored.sort((x, y) => y.score - x.score || comparePageText(x.c.title, y.c.title))
  return scored.map((x) => x.c)
}

export function createCommandSource(commands: () => readonly PaletteCommand[]): PaletteSource {
  return {
    id: 'commands',
    labelKey: 'searchPalette.scopes.commands',
    enabled: () => true,
    unavailableKey: 'searchPalette.status.commandsUnavailable',
    search: async (query) => ready(searchCommands(commands(), query).map(commandItem)),
  }
}
