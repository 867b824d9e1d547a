// The settings page's rules: sections and their routes, which schema keys the generic form shows and in
// which group, and how a committed control value becomes the value that is saved.
import type { IconName } from '../../components/FluentIcon.vue'
import { joinLocation, normalizeLocation } from '../../platform/locationRules'
import { comparePageText } from '../../i18n/pageLocale'
import type { PlatformCapabilities } from '../../ipc/platform'

export interface SettingDefinition {
  key: string
  tier: string
  title: string
  description: string
  valueKind: string
  enumValues?: string[]
  default: unknown
  hidden?: boolean
}
export interface SettingsSchema {
  version: number
  tiers: string[]
  definitions: SettingDefinition[]
}

export type SectionId = 'core' | 'search' | 'fileTypes' | 'openTools' | 'shortcuts' | 'power' | 'experimental' | 'health' | 'about'
export const TIER_SECTIONS: readonly SectionId[] = ['core', 'power', 'experimental']

export interface Section {
  id: SectionId
  labelKey: string
  route: string
}

// The sections in navigation order with the address each one shows.
export const SECTIONS: readonly Section[] = [
  { id: 'core', labelKey: 'settings.tierCore', route: '/settings' },
  { id: 'search', labelKey: 'settings.sectionSearch', route: '/settings/discovery' },
  { id: 'fileTypes', labelKey: 'settings.sectionFileTypes', route: '/settings/file-types' },
  { id: 'openTools', labelKey: 'settings.sectionOpenTools', route: '/settings/open-tools' },
  { id: 'shortcuts', labelKey: 'settings.sectionShortcuts', route: '/settings/shortcuts' },
  { id: 'power', labelKey: 'settings.tierPower', route: '/settings' },
  { id: 'experimental', labelKey: 'settings.tierExperimental', route: '/settings' },
  { id: 'health', labelKey: 'settings.sectionHealth', route: '/settings/health' },
  { id: 'about', labelKey: 'settings.sectionAbout', route: '/settings/about' },
]

const ROUTE_SECTIONS: [string, SectionId][] = [
  ['/discovery', 'search'],
  ['/file-types', 'fileTypes'],
  ['/shortcuts', 'shortcuts'],
  ['/favorites', 'power'],
  ['/open-tools', 'openTools'],
  ['/settings/health', 'health'],
  ['/settings/about', 'about'],
]
const PANEL_SECTIONS: readonly SectionId[] = ['search', 'fileTypes', 'openTools', 'shortcuts', 'health', 'about']

export function sectionFromPath(path: string, current: SectionId): SectionId {
  for (const [suffix, section] of ROUTE_SECTIONS) if (path.endsWith(suffix)) return section
  return PANEL_SECTIONS.includes(current) ? 'core' : current
}

export const isSubRoute = (path: string) => ROUTE_SECTIONS.some(([suffix]) => path.endsWith(suffix))

// Keys edited elsewhere (panels, other views) or not meant for the form.
export const FORM_EXCLUDED_KEYS = new Set([
  'core.discoveryBlacklist',
  'core.everythingPreferred',
  'core.navigatorGroupByType',
  'core.navigatorSortColumn',
  'core.navigatorSortDirection',
  'core.navigatorGroupDirection',
  'core.navigatorDrillDepth',
  'core.typeCategoryExtensions',
  'power.zoltGatewayUrl',
  'power.zoltKnowledgeServiceUrl',
  'power.zoltKnowledgeServiceToken',
  'power.zoltKnowledgeDataRoot',
  'power.zoltKnowledgeSourceId',
  'power.zoltKnowledgeSecretScript',
  'power.zoltKnowledgeSecretAgentToken',
  'power.zoltKnowledgeSecretId',
  'power.providerPreloadKnowledge',
  'power.voiceSearchAutoStart',
  'power.shortcutGuideEnabled',
  'power.sttBaseUrl',
  'power.sttModel',
  'power.sttApiKey',
  'experimental.debugStatusInTitlebar',
  'update.autoCheck',
])

export const GROUP_ORDER = ['appearance', 'startup', 'files', 'projects', 'features', 'safety', 'advanced', 'preview', 'other'] as const
export type GroupId = (typeof GROUP_ORDER)[number]

const GROUP_OF: Record<string, GroupId> = {}
const groups: [GroupId, string[]][] = [
  ['appearance', ['core.language', 'core.theme', 'core.listDensity', 'core.navigatorViewMode', 'core.navigatorGroupBy']],
  ['startup', ['core.startupPage', 'core.defaultLocation', 'core.launchAtStartup', 'core.launchAtStartupHidden', 'core.closeBehavior']],
  [
    'files',
    ['core.showHidden', 'core.newTabBehavior', 'core.trackRecentVisits', 'core.fileDoubleClickAction', 'core.newFolderDefaultName', 'core.newFileDefaultName'],
  ],
  ['projects', ['core.projectsRoot']],
  ['features', ['core.extensionsEnabled']],
  ['safety', ['power.confirmBeforeDelete']],
  ['advanced', ['power.perPathOverridesEnabled', 'power.navigatorLoadSystemView']],
  ['preview', ['experimental.previewPane', 'preview.externalProvider']],
]
for (const [group, keys] of groups) for (const key of keys) GROUP_OF[key] = group
export const groupOf = (key: string): GroupId => GROUP_OF[key] ?? 'other'

export const DEFAULTABLE_KEYS = new Set(['core.newFolderDefaultName', 'core.newFileDefaultName', 'core.defaultLocation', 'core.projectsRoot'])

// Where projects live while core.projectsRoot is empty: "projects" in the configuration folder.
export const projectsRootDefault = (configDir: string): string => normalizeLocation(joinLocation(configDir, 'projects'))

// Keys this host has no use for: the form leaves them out, and the search panel's toggle of
// core.everythingPreferred shows only where that key is not hidden.
export function hostHidden(key: string, caps: PlatformCapabilities): boolean {
  if (!caps.os || caps.os === 'windows') return false
  if (key === 'core.launchAtStartup' || key === 'core.launchAtStartupHidden') return !caps.nativeAutostart && !caps.registryAutostart
  if (key === 'core.everythingPreferred') return caps.globalSearchEngine !== 'everything'
  return false
}

export interface FieldGroup {
  id: GroupId
  definitions: SettingDefinition[]
}

export function tierGroups(schema: SettingsSchema | null, section: SectionId, caps: PlatformCapabilities): FieldGroup[] {
  if (!schema || !TIER_SECTIONS.includes(section)) return []
  const shown = schema.definitions.filter(
    (d) => d.tier === section && !d.key.startsWith('core.openTool.') && !FORM_EXCLUDED_KEYS.has(d.key) && !d.hidden && !hostHidden(d.key, caps),
  )
  const rank = (d: SettingDefinition) => GROUP_ORDER.indexOf(groupOf(d.key))
  shown.sort((a, b) => rank(a) - rank(b) || comparePageText(a.key, b.key))
  return GROUP_ORDER.map((id) => ({ id, definitions: shown.filter((d) => groupOf(d.key) === id) })).filter((g) => g.definitions.length > 0)
}

export const valueText = (value: unknown): string => (value === null || value === undefined ? '' : String(value))

// What a string field shows: the stored text, or the known default of a default-able key when it is blank.
export function shownString(key: string, value: unknown, defaults: Record<string, string>): string {
  const text = valueText(value)
  if (text.trim() === '' && DEFAULTABLE_KEYS.has(key)) return defaults[key] ?? ''
  return text
}

// What a committed string field saves: typing a default-able key's default keeps the default implicit.
export function savedString(key: string, entered: string, defaults: Record<string, string>): string {
  const known = defaults[key]
  if (DEFAULTABLE_KEYS.has(key) && known !== undefined && entered.trim() === known.trim()) return ''
  return entered
}

export const arrayText = (value: unknown): string => (Array.isArray(value) ? value.map((v) => valueText(v)).join('\n') : '')

export { parseLines } from '../../utils/lines'

// One setting change is one patch; turning autostart off also turns "start hidden" off.
export function patchFor(key: string, value: unknown): Record<string, unknown> {
  const patch: Record<string, unknown> = { [key]: value }
  if (key === 'core.launchAtStartup' && value === false) patch['core.launchAtStartupHidden'] = false
  return patch
}

const ICONS_BY_KEY: Record<string, IconName> = {
  'core.language': 'globe',
  'core.theme': 'color',
  'core.defaultLocation': 'home',
  'core.projectsRoot': 'board',
  'core.startupPage': 'flash',
  'core.showHidden': 'eye',
  'core.listDensity': 'density',
  'core.navigatorViewMode': 'view',
  // The enabled flags and paths of the four built-in open tools; the other core.openTool keys (the custom
  // tools, the order) have no row of their own.
  ...Object.fromEntries(
    ['vscode', 'cursor', 'trae', 'qoder'].flatMap((tool) =>
      [`core.openTool.${tool}.enabled`, `core.openTool.${tool}.path`].map((key) => [key, 'puzzle' as const]),
    ),
  ),
  'core.everythingPreferred': 'search',
  'core.extensionsEnabled': 'puzzle',
  'core.launchAtStartup': 'flash',
  'core.launchAtStartupHidden': 'eye',
  'core.closeBehavior': 'close',
  'core.discoveryBlacklist': 'search',
  'power.confirmBeforeDelete': 'shield',
  'power.perPathOverridesEnabled': 'flash',
  'power.navigatorLoadSystemView': 'eye',
  'power.shortcutGuideEnabled': 'commands',
  'experimental.debugStatusInTitlebar': 'bug',
  'experimental.previewPane': 'eye',
  'preview.externalProvider': 'eye',
}
// A form row's icon by its key.
export const settingIconName = (key: string): IconName => ICONS_BY_KEY[key] ?? 'settings'
