// Side-navigation items, the active-item rule and the stored width.
import type { IconName } from '../components/FluentIcon.vue'
import { comparePageText } from '../i18n/pageLocale'

export interface SideNavItem {
  id: string
  labelKey: string
  to?: string
  order?: number
}

export const BUILTIN_SIDE_NAV: readonly SideNavItem[] = [
  { id: 'navigator', labelKey: 'nav.navigator', to: '/navigator' },
  { id: 'work-groups', labelKey: 'nav.workGroups', to: '/work-groups' },
  { id: 'projects', labelKey: 'nav.projects', to: '/projects' },
  { id: 'ai', labelKey: 'nav.ai', to: '/ai' },
  { id: 'extensions', labelKey: 'nav.extensions', to: '/extensions' },
  { id: 'settings', labelKey: 'nav.settings', to: '/settings' },
  { id: 'help', labelKey: 'help.navLabel', to: '/help' },
]

const ICONS: Record<string, IconName> = {
  navigator: 'folderOpen',
  'work-groups': 'viewAll',
  projects: 'board',
  ai: 'flash',
  extensions: 'puzzle',
  settings: 'settings',
  help: 'help',
  discovery: 'search',
  providers: 'cloud',
  health: 'heartPulse',
  'tool-runtime': 'terminal',
}
export const sideNavIcon = (id: string): IconName => ICONS[id] ?? 'folder'

export function isSideNavActive(item: SideNavItem, path: string): boolean {
  if (!item.to) return false
  if (item.to === '/navigator') return path === '/navigator' || path === '/'
  return path === item.to || path.startsWith(item.to.endsWith('/') ? item.to : `${item.to}/`)
}

// Built-ins take 0, 10, 20 …; pack items keep their own order (none: last); ties go by id in the
// interface language's order.
export function mergeSideNav(builtins: readonly SideNavItem[], packItems: readonly SideNavItem[]): SideNavItem[] {
  const builtinIds = new Set(builtins.map((b) => b.id))
  const all = [
    ...builtins.map((b, i) => ({ ...b, order: i * 10 })),
    ...packItems.filter((p) => !builtinIds.has(p.id)).map((p) => ({ ...p, order: typeof p.order === 'number' ? p.order : Number.MAX_SAFE_INTEGER })),
  ]
  return all.sort((a, b) => a.order - b.order || comparePageText(a.id, b.id))
}

export const SIDENAV_WIDTH_KEY = 'qfd.sidenavWidth'
export const SIDENAV_DEFAULT = 200
export const SIDENAV_MIN = 160
export const SIDENAV_MAX = 480

export function clampSideNavWidth(width: number, innerWidth?: number): number {
  let max = SIDENAV_MAX
  if (innerWidth !== undefined) max = Math.max(SIDENAV_MIN, Math.min(SIDENAV_MAX, innerWidth - 280))
  return Math.round(Math.min(max, Math.max(SIDENAV_MIN, width)))
}

export function loadSideNavWidth(storage: Pick<Storage, 'getItem'> | null = safeStorage()): number {
  let raw: string | null = null
  try {
    raw = storage?.getItem(SIDENAV_WIDTH_KEY) ?? null
  } catch {
    raw = null
  }
  const value = raw === null || raw.trim() === '' ? NaN : Number(raw)
  return Number.isFinite(value) ? clampSideNavWidth(value) : SIDENAV_DEFAULT
}

export function storeSideNavWidth(width: number, storage: Pick<Storage, 'setItem' | 'removeItem'> | null = safeStorage()): void {
  try {
    if (width === SIDENAV_DEFAULT) storage?.removeItem(SIDENAV_WIDTH_KEY)
    else storage?.setItem(SIDENAV_WIDTH_KEY, String(Math.round(width)))
  } catch {
    // A full or refused storage only loses the width.
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}
