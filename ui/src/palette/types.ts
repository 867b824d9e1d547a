// The records every palette source and the panel agree on.

export const PALETTE_SOURCE_IDS = ['commands', 'files', 'projects', 'workgroups', 'tools', 'bookmarks', 'knowledge', 'extensions'] as const
export type PaletteSourceId = (typeof PALETTE_SOURCE_IDS)[number]

export type PaletteItemType = 'command' | 'file' | 'folder' | 'project' | 'workgroup' | 'tool' | 'capability' | 'bookmark' | 'extension'
export type PaletteCommandGroup = 'Navigate' | 'View' | 'Actions'

export interface PaletteToast {
  toastKey: string
  kind: 'error' | 'info'
}

export interface PaletteItem {
  key: string
  sourceId: PaletteSourceId
  type: PaletteItemType
  title: string
  subtitle?: string
  subtitleKey?: string
  subtitleParams?: Record<string, unknown>
  icon?: string
  iconPath?: string
  group?: PaletteCommandGroup
  activate: (options: { ctrl: boolean }) => void | PaletteToast | Promise<void | PaletteToast>
}

export interface PaletteSourceResult {
  status: 'loading' | 'ready' | 'unavailable'
  items: PaletteItem[]
  hintKey?: string
}

export interface PalettePage {
  items: PaletteItem[]
  totalCount: number
  offset: number
  hasMore: boolean
}

export interface SearchOptions {
  fuzzy: boolean
  // False once the pass that asked is overtaken or the palette has closed: a source that waits before it
  // asks then sends nothing. Absent: always current.
  current?: () => boolean
}

export interface PaletteSource {
  id: PaletteSourceId
  labelKey: string
  enabled: () => boolean
  unavailableKey: string
  unavailableActionLabelKey?: string
  unavailableAction?: () => void | Promise<void>
  retainPanelOnStatusAction?: boolean
  viewAll?: { labelKey: string; overlay: true }
  // null: the search was overtaken by a newer one of the same source and has nothing to say.
  search: (query: string, options: SearchOptions) => Promise<PaletteSourceResult | null>
  searchAll?: (query: string, options: SearchOptions, offset: number, limit: number) => Promise<PalettePage>
}

export interface PaletteCommand {
  id: string
  title: string
  group: PaletteCommandGroup
  keywords?: string[]
  run: () => void | Promise<void>
}

export const ready = (items: PaletteItem[] = []): PaletteSourceResult => ({ status: 'ready', items })
export const unavailable = (): PaletteSourceResult => ({ status: 'unavailable', items: [] })
