// The open-tools list: custom tools stored in `core.openTool.custom`, the menu order in
// `core.openTool.order`, and what the list shows.
import type { IpcResult } from '../../ipc/client'
import { ideListApps, type OpenToolEntry } from '../../ipc/openWith'

export const OPEN_TOOL_CUSTOM_KEY = 'core.openTool.custom'
export const OPEN_TOOL_ORDER_KEY = 'core.openTool.order'

// The tools in menu order, as the back end lists them.
export async function listOpenTools(): Promise<IpcResult<OpenToolEntry[]>> {
  const r = await ideListApps()
  if (!r.ok) return r
  return Array.isArray(r.value) ? { ok: true, value: r.value } : { ok: false, error: 'ide_list_apps answered no list' }
}

// The tools that can open a project workspace now: found, switched on and able to take a project.
export const projectCapableOpenTools = (tools: readonly OpenToolEntry[]): OpenToolEntry[] =>
  tools.filter((tool) => tool.available && tool.enabled && tool.supportsProject)

export interface CustomOpenTool {
  id: string
  name: string
  path: string
  enabled: boolean
  supportsProject: boolean
  projectOpenMode: 'workspace' | 'contextFile'
  foldersOnly: boolean
  projectArgs: string[]
  fileExtensions: string[]
}

export function parseCustomOpenTools(value: unknown): CustomOpenTool[] {
  if (Array.isArray(value)) return value as CustomOpenTool[]
  if (typeof value !== 'string' || !value.trim()) return []
  try {
    const parsed: unknown = JSON.parse(value)
    return Array.isArray(parsed) ? (parsed as CustomOpenTool[]) : []
  } catch {
    return []
  }
}

export function nextCustomToolId(tools: readonly CustomOpenTool[]): string {
  const used = new Set<number>()
  for (const tool of tools) {
    const m = /^custom:tool-([1-9]\d*)$/.exec(typeof tool?.id === 'string' ? tool.id : '')
    if (m) used.add(Number(m[1]))
  }
  let n = 1
  while (used.has(n)) n++
  return `custom:tool-${n}`
}

export function newCustomTool(tools: readonly CustomOpenTool[], name: string): CustomOpenTool {
  return {
    id: nextCustomToolId(tools),
    name,
    path: '',
    enabled: true,
    supportsProject: false,
    projectOpenMode: 'workspace',
    foldersOnly: false,
    projectArgs: [],
    fileExtensions: [],
  }
}

// "*.TXT，md .log" → txt, md, log. Repeats stay: the list is the user's own.
export const parseToolExtensions = (text: string): string[] =>
  text
    .split(/[,\uFF0C\s]+/)
    .map((p) =>
      p
        .trim()
        .replace(/^\*+\./, '')
        .replace(/^\.+/, '')
        .toLowerCase(),
    )
    .filter((p) => p !== '')

export const parseProjectArgs = (text: string): string[] => text.split(/\s+/).filter((p) => p !== '')

// Moves `dragged` to the place `target` had in the whole order; null when nothing changes.
export function reorderIds(ids: readonly string[], dragged: string, target: string): string[] | null {
  const from = ids.indexOf(dragged)
  const to = ids.indexOf(target)
  if (from < 0 || to < 0 || dragged === target) return null
  const next = ids.filter((id) => id !== dragged)
  next.splice(to, 0, dragged)
  return next
}

export const COLLAPSED_UNAVAILABLE = 4

// The rows listed for a search text: matches only while searching; otherwise at most four unavailable
// built-ins unless expanded. `hidden` is how many were left out.
export function visibleTools(
  tools: readonly OpenToolEntry[],
  search: string,
  expanded: boolean,
): { rows: OpenToolEntry[]; hidden: number; unavailable: number } {
  const needle = search.trim().toLowerCase()
  if (needle) return { rows: tools.filter((t) => t.name.toLowerCase().includes(needle)), hidden: 0, unavailable: 0 }
  const unavailable = tools.filter((t) => t.builtin && !t.available).length
  if (expanded) return { rows: [...tools], hidden: 0, unavailable }
  let seen = 0
  const rows = tools.filter((t) => !(t.builtin && !t.available) || ++seen <= COLLAPSED_UNAVAILABLE)
  return { rows, hidden: Math.max(0, unavailable - COLLAPSED_UNAVAILABLE), unavailable }
}

const FALLBACK: [string, string, boolean, string][] = [
  ['vscode', 'Visual Studio Code', true, ''],
  ['cursor', 'Cursor', true, ''],
  ['trae', 'Trae', true, ''],
  ['qoder', 'Qoder CN', true, ''],
  ['qwenwork', 'QwenWork', true, ''],
  ['sublime', 'Sublime Text', true, ''],
  ['notepadpp', 'Notepad++', false, '*'],
  ['windsurf', 'Windsurf', true, ''],
  ['idea', 'IntelliJ IDEA', true, ''],
  ['pycharm', 'PyCharm', true, ''],
  ['webstorm', 'WebStorm', true, ''],
  ['sevenzip', '7-Zip File Manager', false, 'zip 7z rar tar gz tgz bz2 xz zst iso cab'],
  ['chrome', 'Google Chrome', false, 'html htm xhtml svg pdf'],
  ['edge', 'Microsoft Edge', false, 'html htm xhtml svg pdf'],
  ['vlc', 'VLC media player', false, 'mp4 mkv avi mov wmv flv webm m4v mp3 flac wav aac ogg opus m4a'],
]

// The built-in tools as the list shows them when discovery cannot be asked.
export function fallbackOpenTools(values: Record<string, unknown>): OpenToolEntry[] {
  return FALLBACK.map(([id, name, projects, exts]) => ({
    id,
    name,
    enabled: values[`core.openTool.${id}.enabled`] !== false,
    available: false,
    resolvedPath: null,
    resolution: 'none',
    configuredPath: typeof values[`core.openTool.${id}.path`] === 'string' ? (values[`core.openTool.${id}.path`] as string) : '',
    builtin: true,
    supportsProject: projects,
    projectOpenMode: 'workspace',
    foldersOnly: false,
    projectArgs: [],
    fileExtensions: exts ? exts.split(' ') : [],
  }))
}
