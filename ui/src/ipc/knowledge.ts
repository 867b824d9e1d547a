// The knowledge service client's commands. They reject with a { code, reason, status } record, which
// arrives as the result's `rejection`.
import { call } from './client'

export interface KnowledgeServiceStatus {
  online: boolean
  baseUrl: string
  detail: string | null
  vaultConfigured: boolean
  indexConfigured: boolean
  indexRoot: string | null
}

export interface KnowledgeRef {
  kind: string
  key: string
  display: string
}

export interface KnowledgeHit {
  path: string
  title: string
  line: number
  lines: string
  score: number
  snippet: string
  refs: KnowledgeRef[]
}

export interface KnowledgeSearchResponse {
  hits: KnowledgeHit[]
  refs: KnowledgeRef[]
  total: number
  mode: string | null
  index: { root: string | null; docs: number | null; chunks: number | null } | null
  root: string | null
}

export interface KnowledgeDoc {
  ok: boolean
  path: string
  root: string | null
  content: string
}

export interface VaultStatus {
  ok: boolean
  window: { active: boolean; expiresAt: string | null; scope: string[] | null; by: string | null } | null
  mapExists: boolean | null
}

export interface VaultReveal {
  name: string
  label: string
  sensitivity: string | null
  masked: string | null
  value: string | null
}

export interface VaultCopyResult {
  name: string
  label: string
  sensitivity: string | null
  masked: string | null
  copied: boolean
}

export { rejectionOf } from './client'

export const knowledgeServiceStatus = () => call<KnowledgeServiceStatus>('knowledge_service_status')
export const knowledgeServiceSearch = (query: string, topk?: number, dedup?: string) =>
  call<KnowledgeSearchResponse>('knowledge_service_search', { query, topk, dedup })
export const knowledgeServiceReadDoc = (path: string) => call<KnowledgeDoc>('knowledge_service_read_doc', { path })
export const knowledgeServiceVaultStatus = () => call<VaultStatus>('knowledge_service_vault_status')
export const knowledgeServiceUnlock = (ttl: number, confirm: boolean) => call<VaultStatus>('knowledge_service_unlock', { ttl, confirm })
export const knowledgeServiceLock = () => call<VaultStatus>('knowledge_service_lock')
export const knowledgeServiceReveal = (entry: string) => call<VaultReveal>('knowledge_service_reveal', { entry })
export const knowledgeServiceCopy = (entry: string) => call<VaultCopyResult>('knowledge_service_copy', { entry })
