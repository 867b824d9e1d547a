// The logic of the AI page and the project AI panel that does not need a component: error texts, list
// filters, the id suggestion of a new MCP entry, and the merge of harvested candidates from several agents.
import type { AgentTarget, HarvestMcpCandidate, HarvestScan, HarvestSkillCandidate, LibrarySkill, McpCatalogEntry } from '../ipc/ai'
import { comparePageText, pageCollator } from '../i18n/pageLocale'
import { pageSaid, sayBackend, type Said } from '../ipc/backendText'
import type { WorkspaceList } from '../ipc/projects'

export type Translate = (key: string, values?: Record<string, unknown>) => string

export const AI_SECTIONS = [
  { id: 'providers', icon: 'cloud' },
  { id: 'agents', icon: 'viewAll' },
  { id: 'mcp', icon: 'puzzle' },
  { id: 'skills', icon: 'link' },
  { id: 'harness', icon: 'flash' },
] as const
export type AiSectionId = (typeof AI_SECTIONS)[number]['id']

// Error code -> catalog key; looked for, in this order, as a substring of a failure's text.
export type ErrorTable = readonly (readonly [string, string])[]

export const AGENT_ERRORS: ErrorTable = [
  ['AI_AGENT_ID_EMPTY', 'ai.agents.errorIdEmpty'],
  ['AI_AGENT_ID_INVALID', 'ai.agents.errorIdInvalid'],
  ['AI_AGENT_NAME_EMPTY', 'ai.agents.errorNameEmpty'],
  ['AI_AGENT_UNKNOWN', 'ai.agents.errorUnknown'],
  ['AI_AGENT_BUILTIN_REMOVE', 'ai.agents.errorBuiltinRemove'],
  ['AI_AGENT_ID_CONFLICT', 'ai.agents.errorIdConflict'],
  ['AI_AGENT_SLOT_UNKNOWN', 'ai.agents.errorSlotUnknown'],
  ['AI_AGENT_PATH_EMPTY', 'ai.agents.errorPathEmpty'],
  ['AI_AGENT_PATH_NOT_FOUND', 'ai.agents.errorPathNotFound'],
]

export const PROVIDER_ERRORS: ErrorTable = [
  ['AI_PROVIDER_ID_EMPTY', 'ai.providers.errorIdEmpty'],
  ['AI_PROVIDER_ID_INVALID', 'ai.providers.errorIdInvalid'],
  ['AI_PROVIDER_NAME_EMPTY', 'ai.providers.errorNameEmpty'],
  ['AI_PROVIDER_UNKNOWN', 'ai.providers.errorUnknown'],
  ['AI_PROVIDER_BUILTIN_REMOVE', 'ai.providers.errorBuiltinRemove'],
  ['AI_PROVIDER_ID_CONFLICT', 'ai.providers.errorIdConflict'],
]

export const HARNESS_ERRORS: ErrorTable = [['AI_HARNESS_WORKSPACE_INVALID', 'ai.harness.errorWorkspace']]

const HARVEST_ERRORS: ErrorTable = [
  ['AI_HARVEST_AGENT_UNKNOWN', 'ai.harvest.errorAgentUnknown'],
  ['AI_HARVEST_AGENT_NOT_ENABLED', 'ai.harvest.errorAgentNotEnabled'],
]

export const SKILL_ERRORS: ErrorTable = [
  ['AI_SKILL_SOURCE_INVALID', 'ai.skills.errorSourceInvalid'],
  ['AI_SKILL_MANIFEST_MISSING', 'ai.skills.errorManifestMissing'],
  ['AI_SKILL_NAME_INVALID', 'ai.skills.errorNameInvalid'],
  ['AI_SKILL_EXISTS', 'ai.skills.errorExists'],
  ['AI_SKILL_UNKNOWN', 'ai.skills.errorUnknown'],
  ['AI_SKILL_ROOT_INVALID', 'ai.skills.errorRootInvalid'],
  ['AI_DEPLOY_NO_ENABLED', 'ai.skills.errorDeployNoEnabled'],
  ['AI_DEPLOY_TARGET_CONFLICT', 'ai.skills.errorDeployConflict'],
  ['AI_DEPLOY_PROJECT_REQUIRED', 'ai.skills.errorDeployProject'],
  ...HARVEST_ERRORS,
  ['AI_HARVEST_PATH_INVALID', 'ai.harvest.errorPath'],
]

export const MCP_ERRORS: ErrorTable = [
  ['AI_MCP_ID_EMPTY', 'ai.mcp.errorIdEmpty'],
  ['AI_MCP_ID_INVALID', 'ai.mcp.errorIdInvalid'],
  ['AI_MCP_UNKNOWN', 'ai.mcp.errorUnknown'],
  ['AI_MCP_DEPLOY_NO_ENABLED', 'ai.mcp.errorDeployNoEnabled'],
  ['AI_MCP_TARGET_INVALID', 'ai.mcp.errorTargetInvalid'],
  ['AI_MCP_IMPORT_INVALID', 'ai.mcp.errorImportInvalid'],
  ...HARVEST_ERRORS,
  ['AI_HARVEST_PATH', 'ai.harvest.errorPath'],
]

export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message
  if (typeof error === 'string') return error
  return String(error)
}

// A failure of the AI commands in words: the catalog text of the first code of the table found in it, else
// the back end's text said as a failure, with the text itself under Details.
export function sayAiError(error: unknown, table: ErrorTable, t: Translate): Said {
  const text = failureText(error)
  for (const [code, key] of table) if (text.includes(code)) return pageSaid(t(key))
  return sayBackend(text, 'generic')
}

// The failures of the project's own panel: its skills' and its MCP servers' deployments.
export const PROJECT_ERRORS: ErrorTable = [...SKILL_ERRORS, ...MCP_ERRORS]

// Agent targets the list shows unless all are asked for: the ones found, enabled or added by the user.
export function isListedAgent(target: AgentTarget): boolean {
  return target.discovered || target.enabled || target.kind === 'custom'
}

export function visibleAgents(targets: AgentTarget[], showAll: boolean): AgentTarget[] {
  return showAll ? targets : targets.filter(isListedAgent)
}

export const lowerTrim = (text: string) => text.trim().toLowerCase()

export function filterSkills(skills: LibrarySkill[], filter: string): LibrarySkill[] {
  const needle = lowerTrim(filter)
  if (!needle) return skills
  return skills.filter((s) => s.name.toLowerCase().includes(needle) || s.path.toLowerCase().includes(needle))
}

export function filterMcpEntries(entries: McpCatalogEntry[], filter: string, withServerJson: boolean): McpCatalogEntry[] {
  const needle = lowerTrim(filter)
  if (!needle) return entries
  return entries.filter(
    (e) =>
      e.id.toLowerCase().includes(needle) || e.displayName.toLowerCase().includes(needle) || (withServerJson && e.serverJson.toLowerCase().includes(needle)),
  )
}

// A stable reordering that puts the items `first` picks ahead of the others.
export function firstWhere<T>(items: T[], first: (item: T) => boolean): T[] {
  return [...items.filter(first), ...items.filter((i) => !first(i))]
}

// The project panel shows deployed MCP entries first, always.
export function projectMcpRows(entries: McpCatalogEntry[], filter: string, deployed: string[]): McpCatalogEntry[] {
  const ids = new Set(deployed)
  return firstWhere(filterMcpEntries(entries, filter, false), (e) => ids.has(e.id))
}

// Skills keep the library order under a filter; without one the deployed ones come first.
export function projectSkillRows(skills: LibrarySkill[], filter: string, deployed: string[]): LibrarySkill[] {
  if (lowerTrim(filter)) return filterSkills(skills, filter)
  const names = new Set(deployed)
  return firstWhere(skills, (s) => names.has(s.name))
}

// The agent ids of a workspace after one agent is switched: removed when present, else appended.
export function toggledAgentIds(ids: string[], id: string): string[] {
  const set = [...new Set(ids)]
  return set.includes(id) ? set.filter((x) => x !== id) : [...set, id]
}

export const DEFAULT_MCP_SERVER_JSON = '{\n  "command": "npx",\n  "args": ["-y", "example"]\n}'

// Re-indents a stored server text with two spaces; a text that is not JSON is shown as stored.
export function reindentJson(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2)
  } catch {
    return text
  }
}

function slugOf(base: string): string {
  return base
    .toLowerCase()
    .replace(/^@/, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
}

const PACKAGE_ARG = /^[a-z@][a-z0-9_@.-]+$/i

// The id (and name) a new MCP entry's server text suggests: the package among its arguments, else its
// command. Null when the text is not a server object or gives nothing.
export function deriveMcpIdFromJson(text: string): { id: string; name: string } | null {
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return null
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const server = value as { command?: unknown; args?: unknown }
  if (typeof server.command !== 'string' || !server.command) return null
  const args = Array.isArray(server.args) ? server.args : []
  const pkg = args.find((a): a is string => typeof a === 'string' && PACKAGE_ARG.test(a))
  const id = slugOf(pkg ?? server.command)
  return id ? { id, name: server.command } : null
}

// The grouping key of a harvested MCP server: its id without scope or package path, as a slug.
export function normalizeMcpCandidateKey(id: string): string {
  const lower = id.trim().toLowerCase().replace(/^@/, '')
  return slugOf(lower.slice(lower.lastIndexOf('/') + 1))
}

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical)
  if (value && typeof value === 'object') {
    const out: Record<string, unknown> = {}
    for (const key of Object.keys(value).sort()) out[key] = canonical((value as Record<string, unknown>)[key])
    return out
  }
  return value
}

// FNV-1a (32 bits) over the UTF-16 code units of the server text with its object members sorted, so two
// agents that write the same server in another member order give the same fingerprint.
export function serverJsonFingerprint(text: string): string {
  let body: string
  try {
    body = JSON.stringify(canonical(JSON.parse(text)))
  } catch {
    body = text.trim()
  }
  let hash = 2166136261
  for (let i = 0; i < body.length; i++) {
    hash ^= body.charCodeAt(i)
    hash = Math.imul(hash, 16777619) >>> 0
  }
  return hash.toString(16)
}

export type McpDuplicateReason = 'none' | 'existing-id' | 'existing-server' | 'name-conflict'
export type SkillDuplicateReason = 'none' | 'existing-name'

export interface MergedMcpCandidate extends HarvestMcpCandidate {
  sources: string[]
  duplicateReason: McpDuplicateReason
  duplicateOf?: string
}

export interface MergedSkillCandidate extends HarvestSkillCandidate {
  sources: string[]
  sourcePaths: Record<string, string>
  duplicateReason: SkillDuplicateReason
}

export function mergeMcpCandidates(catalog: McpCatalogEntry[], scans: HarvestScan<HarvestMcpCandidate>[]): MergedMcpCandidate[] {
  const catalogIds = new Set(catalog.map((e) => lowerTrim(e.id)))
  const byFingerprint = new Map<string, string>()
  for (const e of catalog) {
    const fp = serverJsonFingerprint(e.serverJson)
    if (!byFingerprint.has(fp)) byFingerprint.set(fp, e.id)
  }
  const groups = new Map<string, Map<string, MergedMcpCandidate>>()
  for (const scan of scans)
    for (const c of scan.candidates) {
      const key = normalizeMcpCandidateKey(c.id)
      if (!key) continue
      const agent = c.sourceAgentId || scan.agentId
      const fp = serverJsonFingerprint(c.serverJson)
      let group = groups.get(key)
      if (!group) groups.set(key, (group = new Map()))
      const member = group.get(fp)
      if (member) {
        if (!member.sources.includes(agent)) member.sources.push(agent)
        continue
      }
      const merged: MergedMcpCandidate = { ...c, sources: [agent], duplicateReason: 'none' }
      if (catalogIds.has(lowerTrim(c.id))) Object.assign(merged, { duplicateReason: 'existing-id', duplicateOf: c.id })
      else if (byFingerprint.has(fp)) Object.assign(merged, { duplicateReason: 'existing-server', duplicateOf: byFingerprint.get(fp) })
      group.set(fp, merged)
    }
  const out: MergedMcpCandidate[] = []
  for (const group of groups.values())
    for (const member of group.values()) {
      if (group.size > 1) {
        member.duplicateReason = 'name-conflict'
        delete member.duplicateOf
      }
      out.push(member)
    }
  return out.sort((a, b) => comparePageText(a.id, b.id))
}

export function mergeSkillCandidates(library: LibrarySkill[], scans: HarvestScan<HarvestSkillCandidate>[]): MergedSkillCandidate[] {
  const names = new Set(library.map((s) => s.name.toLowerCase()))
  const merged = new Map<string, MergedSkillCandidate>()
  for (const scan of scans)
    for (const c of scan.candidates) {
      const key = lowerTrim(c.name)
      if (!key) continue
      const agent = c.sourceAgentId || scan.agentId
      const found = merged.get(key)
      if (found) {
        if (!found.sources.includes(agent)) found.sources.push(agent)
        if (!(agent in found.sourcePaths)) found.sourcePaths[agent] = c.path
        continue
      }
      merged.set(key, { ...c, sources: [agent], sourcePaths: { [agent]: c.path }, duplicateReason: names.has(key) ? 'existing-name' : 'none' })
    }
  return [...merged.values()].sort((a, b) => comparePageText(a.name, b.name))
}

export function mcpCandidateForImport(c: MergedMcpCandidate, rename: string): HarvestMcpCandidate {
  const name = rename.trim()
  return {
    id: name ? name.toLowerCase() : c.id,
    displayName: name || c.displayName,
    serverJson: c.serverJson,
    alreadyInCatalog: c.alreadyInCatalog,
    sourceAgentId: c.sources[0] ?? c.sourceAgentId,
  }
}

export function skillCandidateForImport(c: MergedSkillCandidate, rename: string): HarvestSkillCandidate {
  const name = rename.trim()
  const first = c.sources[0] ?? c.sourceAgentId
  return {
    name: name || c.name,
    path: c.sourcePaths[first] ?? c.path,
    alreadyInLibrary: c.alreadyInLibrary,
    sourceAgentId: first,
  }
}

export interface ProjectOption {
  slug: string
  displayName: string
  path: string
}

export function projectOptions(list: WorkspaceList): { options: ProjectOption[]; activeSlug: string | null } {
  const options = (list.workspaces ?? []).map((w) => ({ slug: w.project.slug, displayName: w.project.displayName, path: w.path }))
  options.sort((a, b) => pageCollator('base').compare(a.displayName, b.displayName))
  return { options, activeSlug: list.activeSlug ?? null }
}

// A user's choice of project stays; before one is made, the active workspace, else the first one.
export function settleSelectedProject(current: string, options: ProjectOption[], activeSlug: string | null): string {
  if (current) return current
  return options.find((o) => o.slug === activeSlug)?.path ?? options[0]?.path ?? ''
}

// The harvest sources stay as chosen while they are enabled; when none is left, every enabled target.
export function settleHarvestAgents(previous: string[], targets: AgentTarget[]): string[] {
  const enabled = targets.filter((t) => t.enabled).map((t) => t.id)
  const kept = previous.filter((id) => enabled.includes(id))
  return kept.length ? kept : enabled
}

// ---- What a deploy or harvest notice names ----

type NoticeTranslate = (key: string, named?: Record<string, unknown>) => string

// A skipped place as the back end words it: "{agent}: {reason}" or "{agent}@project: {reason}".
export function skipReasonText(entry: string, agents: readonly AgentTarget[], t: NoticeTranslate): string {
  const split = entry.indexOf(': ')
  if (split < 0) return entry
  const id = entry.slice(0, split).replace(/@project$/, '')
  const reason = entry.slice(split + 2)
  const agent = agents.find((a) => a.id === id)?.displayName || id
  let why = reason
  if (/^empty (global|project) MCP path/.test(reason)) why = t('ai.notice.reasonNoMcpPath')
  else if (/^empty (global|project) skills dir/.test(reason)) why = t('ai.notice.reasonNoSkillsDir')
  else if (/Failed to (parse MCP JSON|read MCP file)|AI_MCP_TARGET_INVALID/.test(reason)) why = t('ai.notice.reasonNotParsed')
  else if (reason.includes('AI_DEPLOY_TARGET_CONFLICT')) why = t('ai.notice.reasonOwnFolder')
  return t('ai.notice.skipItem', { agent, reason: why })
}

// The counts notice followed by what was written (files or agents) and each skip with its reason.
export function namedNotice(counts: string, done: readonly string[], skipped: readonly string[], agents: readonly AgentTarget[], t: NoticeTranslate): string {
  const parts = [counts]
  if (done.length) parts.push(t('ai.notice.doneList', { items: done.join(', ') }))
  if (skipped.length) parts.push(t('ai.notice.skippedList', { items: skipped.map((s) => skipReasonText(s, agents, t)).join('; ') }))
  return parts.join(' · ')
}

export const agentName = (id: string, agents: readonly AgentTarget[]) => agents.find((a) => a.id === id)?.displayName || id
