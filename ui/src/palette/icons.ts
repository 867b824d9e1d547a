// Which glyph a row and a group heading show.
import { ICON_NAMES, type IconName } from '../components/FluentIcon.vue'
import type { PaletteItem, PaletteSourceId } from './types'

const GROUP_ICONS: Record<string, IconName> = { Navigate: 'folderOpen', View: 'view', Actions: 'flash' }
const TYPE_ICONS: Record<string, IconName> = {
  command: 'commands',
  file: 'document',
  folder: 'folder',
  project: 'board',
  workgroup: 'viewAll',
  tool: 'settings',
  capability: 'flash',
  bookmark: 'bookmark',
  extension: 'puzzle',
}
const SOURCE_ICONS: Record<PaletteSourceId, IconName> = {
  commands: 'commands',
  files: 'search',
  projects: 'board',
  workgroups: 'viewAll',
  tools: 'settings',
  bookmarks: 'bookmark',
  extensions: 'puzzle',
  knowledge: 'library',
}

const known = (name: string | undefined): name is IconName => !!name && (ICON_NAMES as string[]).includes(name)

export function itemIcon(item: PaletteItem): IconName {
  if (known(item.icon)) return item.icon
  if (item.type === 'command') return (item.group && GROUP_ICONS[item.group]) || 'commands'
  return TYPE_ICONS[item.type] ?? 'commands'
}

export const sourceIcon = (id: PaletteSourceId): IconName => SOURCE_ICONS[id] ?? 'commands'
