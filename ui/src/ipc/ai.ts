// The AI tool integration: agent targets, providers, the MCP catalog, the skills library, deployments,
// harvests and the per-workspace AI document.
import { call } from './client'
import type { OpenResult } from './openWith'

// An agent target: its editable fields (AgentTargetFields below) and what the program keeps about it.
export interface AgentTarget extends AgentTargetFields {
  id: string
  kind: string
  enabled: boolean
  defaultInProjects: boolean
  discovered: boolean
  createdAt: number
  updatedAt: number
  // The paths the user-wide slots name on this machine (the stored "~/.config/…" may be under
  // $XDG_CONFIG_HOME); an empty slot has none.
  usedPaths?: Partial<Record<AgentPathSlot, string>>
}

export interface McpCatalogEntry {
  id: string
  displayName: string
  serverJson: string
  createdAt: number
  updatedAt: number
}

export interface AiProvider {
  id: string
  displayName: string
  kind: string
  enabled: boolean
  baseUrl: string
  apiKey: string
  defaultModel: string
  createdAt: number
  updatedAt: number
}

export interface AiConfigDocument {
  schemaVersion: number
  agentTargets: AgentTarget[]
  skillsLibraryRoot: string
  mcpCatalog?: McpCatalogEntry[]
  aiProviders: AiProvider[]
  skillDeployMode: string
}

export interface AddonStatus {
  layer: string
  shellVersion: number
  sections: { id: string }[]
}

export interface LibrarySkill {
  name: string
  path: string
  manifestPath: string
  importedAt: number
}

export interface SkillsLibraryListing {
  root: string
  skills: LibrarySkill[]
}

export interface McpImportResult {
  added: string[]
  skipped: string[]
}

export interface McpDeployResult {
  entryId: string
  written: string[]
  skipped: string[]
}

export interface SkillDeployment {
  skillName: string
  agentId: string
  scope: string
  junctionPath: string
  targetPath: string
}

export interface SkillDeployResult {
  skillName: string
  deployments: SkillDeployment[]
  skipped: string[]
}

export interface HarnessInitResult {
  workspacePath: string
  includeSdd: boolean
  written: string[]
  skipped: string[]
}

export interface ProjectDeployments {
  mcpIds: string[]
  skillNames: string[]
}

export interface AiProjectDocument {
  schemaVersion: number
  enabledAgentIds: string[]
  updatedAt: number
}

export interface NamedPath {
  name: string
  path: string
}

export interface ProjectEditorOpenResult {
  ideId: string
  openedPath: string
  mode: string
  success: boolean
  error: string | null
}

export interface HarvestMcpCandidate {
  id: string
  displayName: string
  serverJson: string
  alreadyInCatalog: boolean
  sourceAgentId: string
}

export interface HarvestSkillCandidate {
  name: string
  path: string
  alreadyInLibrary: boolean
  sourceAgentId: string
}

export interface HarvestScan<C> {
  agentId: string
  sourcePath: string
  candidates: C[]
}

// The editable text fields of an agent target, as the editor and the add form send them.
export interface AgentTargetFields {
  displayName: string
  globalSkillsDir: string
  projectSkillsDir: string
  globalMcpPath: string
  projectMcpPath: string
  globalSessionsDir: string
  globalRulesPath: string
  projectRulesDir: string
  mcpUsagePrompt: string
}

export interface ProviderFields {
  displayName: string | null
  baseUrl: string
  apiKey: string
  defaultModel: string
}

export type AgentPathSlot = 'globalSkillsDir' | 'globalSessionsDir' | 'globalRulesPath' | 'globalMcpPath'

export const aiAddonStatus = () => call<AddonStatus>('ai_addon_status')

export const aiAgentTargetsList = () => call<AiConfigDocument>('ai_agent_targets_list')
export const aiAgentTargetsDiscover = () => call<AiConfigDocument>('ai_agent_targets_discover')
export const aiAgentTargetsSetEnabled = (id: string, enabled: boolean) => call<AiConfigDocument>('ai_agent_targets_set_enabled', { id, enabled })
export const aiAgentTargetsSetDefaultInProjects = (id: string, defaultInProjects: boolean) =>
  call<AiConfigDocument>('ai_agent_targets_set_default_in_projects', { id, defaultInProjects })
export const aiAgentTargetsUpdate = (id: string, patch: AgentTargetFields) => call<AiConfigDocument>('ai_agent_targets_update', { id, patch })
export const aiAgentTargetsUpsertCustom = (id: string | null, fields: AgentTargetFields) =>
  call<AiConfigDocument>('ai_agent_targets_upsert_custom', { id, ...fields })
export const aiAgentTargetsRemove = (id: string) => call<AiConfigDocument>('ai_agent_targets_remove', { id })
export const aiAgentTargetOpenPath = (id: string, slot: AgentPathSlot) => call<OpenResult>('ai_agent_target_open_path', { id, slot })

export const aiProvidersList = () => call<AiConfigDocument>('ai_providers_list')
export const aiProvidersSetEnabled = (id: string, enabled: boolean) => call<AiConfigDocument>('ai_providers_set_enabled', { id, enabled })
export const aiProvidersUpdate = (id: string, patch: ProviderFields) => call<AiConfigDocument>('ai_providers_update', { id, patch })
export const aiProvidersUpsertCompatible = (id: string | null, fields: ProviderFields & { displayName: string }) =>
  call<AiConfigDocument>('ai_providers_upsert_compatible', { id, ...fields })
export const aiProvidersRemove = (id: string) => call<AiConfigDocument>('ai_providers_remove', { id })

export const aiMcpCatalogList = () => call<AiConfigDocument>('ai_mcp_catalog_list')
export const aiMcpCatalogUpsert = (id: string | null, displayName: string, serverJson: string) =>
  call<AiConfigDocument>('ai_mcp_catalog_upsert', { id, displayName, serverJson })
export const aiMcpCatalogRemove = (id: string) => call<AiConfigDocument>('ai_mcp_catalog_remove', { id })
export const aiMcpCatalogImport = (path: string) => call<[AiConfigDocument, McpImportResult]>('ai_mcp_catalog_import', { path })
export const aiMcpDeploy = (entryId: string, projectWorkspace: string | null) => call<McpDeployResult>('ai_mcp_deploy', { entryId, projectWorkspace })
export const aiMcpUndeploy = (entryId: string, projectWorkspace: string | null) => call<McpDeployResult>('ai_mcp_undeploy', { entryId, projectWorkspace })

export const aiSkillDeployModeSet = (mode: string) => call<AiConfigDocument>('ai_skill_deploy_mode_set', { mode })
export const aiSkillsLibraryGet = () => call<SkillsLibraryListing>('ai_skills_library_get')
export const aiSkillsLibrarySetRoot = (root: string | null) => call<SkillsLibraryListing>('ai_skills_library_set_root', { root })
export const aiSkillsImport = (sourcePath: string, name: string | null) => call<[SkillsLibraryListing, LibrarySkill]>('ai_skills_import', { sourcePath, name })
// The listing after the removal, the links and managed copies of the skill that went with it, and what
// stayed ("{agent}: {why}").
export interface SkillRemoval extends SkillsLibraryListing {
  removedDeployments: SkillDeployment[]
  skipped: string[]
}
export const aiSkillsRemove = (name: string) => call<SkillRemoval>('ai_skills_remove', { name })
export const aiSkillsDeploy = (skillName: string, projectWorkspace: string | null) =>
  call<SkillDeployResult>('ai_skills_deploy', { skillName, projectWorkspace })
export const aiSkillsUndeploy = (skillName: string, projectWorkspace: string | null) =>
  call<SkillDeployResult>('ai_skills_undeploy', { skillName, projectWorkspace })
export const aiSkillsSearchProject = (workspacePath: string) => call<NamedPath[]>('ai_skills_search_project', { workspacePath })

export const aiProjectDeployments = (workspacePath: string) => call<ProjectDeployments>('ai_project_deployments', { workspacePath })
export const aiHarnessInit = (workspacePath: string, includeSdd: boolean, reinforceContext: boolean) =>
  call<HarnessInitResult>('ai_harness_init', { workspacePath, includeSdd, reinforceContext })
export const aiProjectOpenEditor = (workspacePath: string, ideId: string | null) =>
  call<ProjectEditorOpenResult>('ai_project_open_editor', { workspacePath, ideId })

export const aiHarvestMcpScan = (agentId: string) => call<HarvestScan<HarvestMcpCandidate>>('ai_harvest_mcp_scan', { agentId })
export const aiHarvestMcpImport = (candidates: HarvestMcpCandidate[]) => call<[AiConfigDocument, McpImportResult]>('ai_harvest_mcp_import', { candidates })
export const aiHarvestSkillsScan = (agentId: string) => call<HarvestScan<HarvestSkillCandidate>>('ai_harvest_skills_scan', { agentId })
export const aiHarvestSkillsImport = (candidates: HarvestSkillCandidate[]) =>
  call<[SkillsLibraryListing, string[], string[]]>('ai_harvest_skills_import', { candidates })

export const aiProjectAiGet = (workspacePath: string) => call<AiProjectDocument>('ai_project_ai_get', { workspacePath })
export const aiProjectAiSetEnabledAgents = (workspacePath: string, enabledAgentIds: string[]) =>
  call<AiProjectDocument>('ai_project_ai_set_enabled_agents', { workspacePath, enabledAgentIds })
export const aiProjectAiDirs = (workspacePath: string) => call<NamedPath[]>('ai_project_ai_dirs', { workspacePath })
