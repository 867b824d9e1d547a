// The tool-runtime commands, the managed state of the gateway's dependency record, the parsers of the
// gateway's tool and capability lists and the classifiers of its error texts. The command wrappers answer
// the command's value or throw its error text.
import { call, errorText as ipcErrorText } from './client'

export const TOOL_RUNTIME_PACK_ID = 'zolt.tool-runtime'
export const DEFAULT_GATEWAY_URL = 'http://127.0.0.1:18778'

export interface ToolRuntimeConfig {
  baseUrl: string
  preferAttach: boolean
  autoStartSidecar: boolean
}
export interface GatewayStatus {
  reachable: boolean
  detail: string
  version: string | null
}
export interface EnsureGatewayResult {
  pid: number
  spawned: boolean
  reachable: boolean
  detail: string
}
export interface ToolRuntimeTool {
  id: string
  name: string
  kind: string
  description: string
  status: string
}
export interface ToolRuntimeCapability {
  capabilityId: string
  name: string
  description: string
  risk: string
  inputSchema: Record<string, unknown> | null
}
export interface ToolRuntimeManagedState {
  managed: boolean
  baseUrl: string
}
export interface CapabilityCallRequest {
  toolId: string
  capabilityId: string
  arguments?: unknown
  execute?: boolean
  allowDestructive?: boolean
}

async function value<T>(cmd: string, args: object = {}): Promise<T> {
  const r = await call<T>(cmd, args)
  if (!r.ok) throw r.error
  return r.value
}

export const getToolRuntimeConfig = () => value<ToolRuntimeConfig>('tool_runtime_get_config')
export const setToolRuntimeConfig = (config: ToolRuntimeConfig) => value<ToolRuntimeConfig>('tool_runtime_set_config', { config })
export const getToolRuntimeGatewayStatus = () => value<GatewayStatus>('tool_runtime_gateway_status')
export const ensureToolRuntimeGateway = () => value<EnsureGatewayResult>('tool_runtime_ensure_gateway')
export const listToolRuntimeTools = () => value<unknown>('tool_runtime_list_tools', {})
export const listToolRuntimeCapabilities = (toolId: string, refresh: boolean) => value<unknown>('tool_runtime_list_capabilities', { toolId, refresh })

export function callToolRuntimeCapability(request: CapabilityCallRequest): Promise<unknown> {
  const args: Record<string, unknown> = { toolId: request.toolId, capabilityId: request.capabilityId, arguments: request.arguments ?? {} }
  if (request.execute !== undefined) args.execute = request.execute
  if (request.allowDestructive !== undefined) args.allowDestructive = request.allowDestructive
  return value<unknown>('tool_runtime_call_capability', args)
}

// Never throws: no record, or any failure, is "not managed" with an empty address.
export async function loadToolRuntimeManagedState(id = TOOL_RUNTIME_PACK_ID): Promise<ToolRuntimeManagedState> {
  try {
    const r = await call<unknown>('managed_dependency_list')
    const list = r.ok && Array.isArray(r.value) ? r.value : []
    const record = list.map(asObject).find((d) => d && (d.id === id || d.packId === id))
    if (!record) return { managed: false, baseUrl: '' }
    return { managed: record.mode === 'managed', baseUrl: typeof record.baseUrl === 'string' ? record.baseUrl : '' }
  } catch {
    return { managed: false, baseUrl: '' }
  }
}

export function asObject(v: unknown): Record<string, unknown> | null {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null
}

const textOr = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback)
const nonEmpty = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null)

export function parseToolList(answer: unknown): ToolRuntimeTool[] {
  const tools = asObject(answer)?.tools
  if (!Array.isArray(tools)) return []
  const out: ToolRuntimeTool[] = []
  for (const item of tools) {
    const o = asObject(item)
    const id = o ? nonEmpty(o.id) : null
    if (!o || !id) continue
    out.push({ id, name: textOr(o.name, id), kind: textOr(o.kind, 'unknown'), description: textOr(o.description, ''), status: textOr(o.status, '') })
  }
  return out
}

export function parseCapabilityList(answer: unknown): ToolRuntimeCapability[] {
  const caps = asObject(answer)?.capabilities
  if (!Array.isArray(caps)) return []
  const out: ToolRuntimeCapability[] = []
  for (const item of caps) {
    const o = asObject(item)
    const id = o ? (nonEmpty(o.capabilityId) ?? nonEmpty(o.name)) : null
    if (!o || !id) continue
    out.push({
      capabilityId: id,
      name: textOr(o.name, id),
      description: textOr(o.description, ''),
      risk: textOr(o.risk, 'write'),
      inputSchema: asObject(o.inputSchema),
    })
  }
  return out
}

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return ipcErrorText(error)
}

export const isToolRuntimeDisabledError = (text: string) => text.includes('tool_runtime_disabled')

export function isDestructiveBlockedError(text: string): boolean {
  if (text.includes('permission_denied')) return false
  if (text.includes('destructive_blocked')) return true
  const first = text.indexOf('{')
  const last = text.lastIndexOf('}')
  if (first >= 0 && last > first) {
    try {
      const type = asObject(JSON.parse(text.slice(first, last + 1)))?.errorType
      if (type === 'permission_denied') return false
      if (type === 'destructive_blocked') return true
    } catch {
      // not JSON: the words decide
    }
  }
  return text.includes('destructive') || text.includes('破坏性')
}

export function formatJson(v: unknown): string {
  try {
    const text = JSON.stringify(v, null, 2)
    return text === undefined ? String(v) : text
  } catch {
    return String(v)
  }
}
