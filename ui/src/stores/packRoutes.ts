// Routes and lists that feature packs contribute, checked against the routes this page serves. Pack views
// are known by their entry name; an entry is known once its view is part of the page.
import type { Component } from 'vue'
import type { Router } from 'vue-router'
import { comparePageText } from '../i18n/pageLocale'
import { type Contributions, contributionsState, loadContributions, VALID_ROUTES } from './contributions'

type Entry = Record<string, unknown>
const text = (v: unknown) => (typeof v === 'string' ? v : '')
const order = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

const VIEW_FILES = import.meta.glob<Component>(['../views/*/ToolRuntimeView.vue', '../views/*/KnowledgeView.vue'], { import: 'default' })
const ENTRY_VIEWS: Record<string, string> = { 'builtin:tool-runtime': 'ToolRuntimeView', 'builtin:knowledge': 'KnowledgeView' }

export type ViewLoader = () => Promise<Component>

export function packViewLoader(entry: string, views: Record<string, ViewLoader> = VIEW_FILES): ViewLoader | undefined {
  const name = ENTRY_VIEWS[entry]
  const file = name ? Object.keys(views).find((f) => f.endsWith(`/${name}.vue`)) : undefined
  return file ? views[file] : undefined
}

export interface PackRoute {
  path: string
  name: string
  load: ViewLoader
}

export function packRoutes(c: Contributions, loader = packViewLoader): PackRoute[] {
  const out: PackRoute[] = []
  for (const r of c.routes) {
    const load = loader(text(r.entry))
    if (load && text(r.path)) out.push({ path: text(r.path), name: text(r.name), load })
  }
  return out
}

export function validRoutes(c: Contributions, loader = packViewLoader): Set<string> {
  return new Set([...VALID_ROUTES, ...packRoutes(c, loader).map((r) => r.path)])
}

export interface PackSearchEntry {
  id: string
  labelKey: string
  keywords: string[]
  route: string
  packId: string
  packName: string
}

export function packSearchEntries(c: Contributions, valid: Set<string>): PackSearchEntry[] {
  return c.search
    .filter((e) => text(e.id) && text(e.labelKey) && text(e.route) && valid.has(text(e.route)))
    .map((e) => ({
      id: text(e.id),
      labelKey: text(e.labelKey),
      keywords: Array.isArray(e.keywords) ? e.keywords.filter((k): k is string => typeof k === 'string') : [],
      route: text(e.route),
      packId: text(e.packId),
      packName: text(e.packName),
    }))
}

export function packExtensionSections(c: Contributions, loader = packViewLoader): Entry[] {
  return c.extensionsSections
    .filter((e) => text(e.id) && text(e.labelKey) && loader(text(e.entry)))
    .sort((a, b) => comparePageText(text(a.packId), text(b.packId)) || order(a.order) - order(b.order))
}

export function packConfigRows(c: Contributions): Entry[] {
  return c.config
    .filter((e) => text(e.id) && text(e.settingKey))
    .sort((a, b) => comparePageText(text(a.packId), text(b.packId)) || order(a.order) - order(b.order) || comparePageText(text(a.id), text(b.id)))
}

export const toolRuntimeSection = (c: Contributions, loader = packViewLoader) =>
  c.extensionsSections.find((e) => text(e.entry) === 'builtin:tool-runtime' && loader('builtin:tool-runtime'))

export interface PackPaletteCommand {
  id: string
  title: string
  group: 'View'
  keywords: string[]
  run: () => void
}

// A command needs an id and a label; an absent route is valid for it, an empty one is not.
export function packPaletteCommands(
  c: Contributions,
  valid: Set<string>,
  router: Pick<Router, 'push'>,
  translate: (key: string) => string,
): PackPaletteCommand[] {
  return c.commands
    .filter((e) => text(e.id) && text(e.labelKey) && (e.route === undefined || e.route === null || (text(e.route) !== '' && valid.has(text(e.route)))))
    .map((e) => {
      const route = text(e.route)
      return {
        id: text(e.id),
        title: translate(text(e.labelKey)),
        group: 'View' as const,
        keywords: [text(e.id), route].filter(Boolean),
        run: () => {
          if (route) void router.push(route).catch(() => undefined)
        },
      }
    })
}

// Adds the contributed routes the router lacks and removes those this function added that are gone.
// Contributions never replace a route of the page; a route without a name cannot be removed later.
const addedNames = new Set<string>()

export function registerFeaturePackRoutes(router: Router, c: Contributions, loader = packViewLoader): void {
  const routes = packRoutes(c, loader)
  const names = new Set(routes.map((r) => r.name).filter(Boolean))
  for (const name of [...addedNames]) {
    if (names.has(name)) continue
    if (router.hasRoute(name)) router.removeRoute(name)
    addedNames.delete(name)
  }
  for (const r of routes) {
    if (r.name && router.hasRoute(r.name)) continue
    if (router.getRoutes().some((existing) => existing.path === r.path)) continue
    if (r.name) {
      router.addRoute({ path: r.path, name: r.name, component: r.load })
      addedNames.add(r.name)
    } else {
      router.addRoute({ path: r.path, component: r.load })
    }
  }
}

export function resetPackRoutesForTests(): void {
  addedNames.clear()
}

// After a pack was installed, enabled, disabled or removed: reload, re-register, and leave a route that
// no longer exists for the extensions page.
const loadStored = async () => {
  await loadContributions()
  return contributionsState.document
}

export async function refreshContributionsAndRoute(router: Router, load: () => Promise<Contributions> = loadStored, loader = packViewLoader): Promise<void> {
  let c: Contributions
  try {
    c = await load()
  } catch {
    return
  }
  registerFeaturePackRoutes(router, c, loader)
  const here = router.resolve(router.currentRoute.value.fullPath)
  if (!here.matched.length || here.name === 'unknown') await router.replace('/extensions').catch(() => undefined)
}
