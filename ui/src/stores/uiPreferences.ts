// The settings the page applies to itself at boot, each read with its own rule; anything unexpected
// falls back to the default, so an empty or unreadable settings document gives the default page.
import { reactive } from 'vue'
import { applyTheme } from '../theme'

type Values = Record<string, unknown>

const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback

export const VIEW_MODES = ['iconsExtraLarge', 'iconsLarge', 'iconsMedium', 'iconsSmall', 'list', 'details', 'tiles', 'content'] as const

export interface UiPreferences {
  theme: 'light' | 'dark' | 'system'
  listDensity: 'compact' | 'standard'
  language: string
  showHidden: boolean
  shortcutGuideEnabled: boolean
  sortColumn: 'name' | 'size' | 'modified' | 'type'
  sortDirection: 'asc' | 'desc'
  viewMode: (typeof VIEW_MODES)[number]
  groupBy: 'none' | 'name' | 'size' | 'modified' | 'type'
  groupDirection: 'asc' | 'desc'
  drillDepth: number
  closeBehavior: 'tray' | 'quit' | 'ask'
}

function drillDepth(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 2
  return Math.min(5, Math.max(1, Math.trunc(value)))
}

export function readUiPreferences(values: Values): UiPreferences {
  return {
    theme: oneOf(values['core.theme'], ['light', 'dark', 'system'] as const, 'system'),
    listDensity: oneOf(values['core.listDensity'], ['compact', 'standard'] as const, 'standard'),
    language: typeof values['core.language'] === 'string' ? (values['core.language'] as string) : 'system',
    showHidden: values['core.showHidden'] === true,
    shortcutGuideEnabled: !('power.shortcutGuideEnabled' in values) || values['power.shortcutGuideEnabled'] === true,
    sortColumn: oneOf(values['core.navigatorSortColumn'], ['name', 'size', 'modified', 'type'] as const, 'name'),
    sortDirection: values['core.navigatorSortDirection'] === 'desc' ? 'desc' : 'asc',
    viewMode: oneOf(values['core.navigatorViewMode'], VIEW_MODES, 'details'),
    groupBy: oneOf(values['core.navigatorGroupBy'], ['none', 'name', 'size', 'modified', 'type'] as const, 'none'),
    groupDirection: values['core.navigatorGroupDirection'] === 'desc' ? 'desc' : 'asc',
    drillDepth: drillDepth(values['core.navigatorDrillDepth']),
    closeBehavior: oneOf(values['core.closeBehavior'], ['tray', 'quit', 'ask'] as const, 'ask'),
  }
}

export const uiPreferences = reactive<UiPreferences>(readUiPreferences({}))

// Applies the preferences to the page; returns true when the show-hidden flag changed (the listing cache
// must then be dropped).
export function applyUiPreferences(values: Values, root: HTMLElement = document.documentElement): boolean {
  const next = readUiPreferences(values)
  const hiddenChanged = next.showHidden !== uiPreferences.showHidden
  Object.assign(uiPreferences, next)
  applyTheme(next.theme, next.listDensity, root)
  return hiddenChanged
}

export function startupRouteFor(values: Values): string {
  const page = values['core.startupPage']
  if (page === 'projects') return '/projects'
  if (page === 'discovery') return '/settings/discovery'
  return '/navigator'
}
