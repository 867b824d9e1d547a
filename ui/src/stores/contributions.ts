// What enabled feature packs contribute, normalised: every list is a list, entries keep their pack.
import { reactive } from 'vue'
import { extensionHostListContributions } from '../ipc/extensions'
import type { SideNavItem } from './sideNav'
import { noteBootIssue } from '../boot/bootIssues'

type Entry = Record<string, unknown>
const LISTS = ['sideNav', 'routes', 'commands', 'sidecars', 'config', 'search', 'extensionsSections'] as const
export type Contributions = Record<(typeof LISTS)[number], Entry[]>

export function normalizeContributions(doc: unknown): Contributions {
  const source = doc && typeof doc === 'object' && !Array.isArray(doc) ? (doc as Entry) : {}
  const out = {} as Contributions
  for (const list of LISTS) {
    const value = source[list]
    out[list] = Array.isArray(value) ? value.filter((e): e is Entry => !!e && typeof e === 'object' && !Array.isArray(e)) : []
  }
  return out
}

// Paths a contribution may point at. Views that this build does not carry are left out by the caller's
// `served` check, so nothing links to a page that does not exist.
export const VALID_ROUTES = new Set([
  '/',
  '/health',
  '/navigator',
  '/discovery',
  '/providers',
  '/tools',
  '/work-groups',
  '/projects',
  '/extensions',
  '/settings',
  '/settings/health',
  '/settings/discovery',
  '/settings/shortcuts',
  '/settings/favorites',
  '/settings/open-tools',
  '/settings/extensions',
  '/extensions/installed',
  '/extensions/store',
  '/extensions/providers',
  '/extensions/config',
  '/extensions/tool-runtime',
  '/ai',
])

const text = (v: unknown) => (typeof v === 'string' ? v : '')

export function packSideNavItems(c: Contributions, served: (path: string) => boolean, valid: ReadonlySet<string> = VALID_ROUTES): SideNavItem[] {
  return c.sideNav
    .filter((e) => text(e.id) && text(e.labelKey) && valid.has(text(e.to)) && served(text(e.to)))
    .map((e) => ({ id: text(e.id), labelKey: text(e.labelKey), to: text(e.to), order: typeof e.order === 'number' ? e.order : undefined }))
}

export const contributionsState = reactive<{ document: Contributions }>({ document: normalizeContributions(null) })

export async function loadContributions(): Promise<void> {
  const r = await extensionHostListContributions()
  if (!r.ok) {
    noteBootIssue('feature-pack contributions', r.error)
    return
  }
  contributionsState.document = normalizeContributions(r.value)
}

export const currentContributions = () => contributionsState.document
