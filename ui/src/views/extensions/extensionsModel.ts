// Pure rules of the extensions page: which section a path shows, the capability cards, pack rows (the
// configuration form's values are in ../packConfig).
import type { ManagedDependencyRecord, PackStatus } from '../../ipc/extensions'
import { TOOL_RUNTIME_PACK_ID } from '../../ipc/toolRuntime'

export type StaticSectionId = 'overview' | 'installed' | 'store' | 'config' | 'providers'
export const STATIC_SECTIONS: { id: StaticSectionId; labelKey: string; icon: string }[] = [
  { id: 'overview', labelKey: 'extensions.sections.overview', icon: 'viewAll' },
  { id: 'installed', labelKey: 'extensions.sections.installed', icon: 'library' },
  { id: 'store', labelKey: 'extensions.sections.store', icon: 'cloud' },
  { id: 'config', labelKey: 'extensions.sections.config', icon: 'bookOpen' },
  { id: 'providers', labelKey: 'extensions.sections.providers', icon: 'provider' },
]

export const CAPABILITIES = [
  { packId: 'zolt.file-gateway', section: 'providers', icon: 'provider', key: 'fileGateway' },
  { packId: 'zolt.knowledge', section: 'config', icon: 'bookOpen', key: 'knowledge' },
  { packId: 'zolt.tool-runtime', section: 'tool-runtime', icon: 'terminal', key: 'toolRuntime' },
] as const

export const sectionIcon = (id: string) => CAPABILITIES.find((c) => c.section === id)?.icon ?? STATIC_SECTIONS.find((s) => s.id === id)?.icon ?? 'puzzle'

// "/extensions/<id>": a static section, a pack's section, else the overview.
export function sectionFromPath(path: string, packSections: readonly string[]): string {
  let rest = path.startsWith('/extensions') ? path.slice('/extensions'.length) : ''
  if (rest.startsWith('/')) rest = rest.slice(1)
  if (!rest || rest === 'overview') return 'overview'
  if (STATIC_SECTIONS.some((s) => s.id === rest) || packSections.includes(rest)) return rest
  return 'overview'
}

export const sectionPath = (id: string) => (id === 'overview' ? '/extensions' : `/extensions/${id}`)

export type CapMode = 'managed' | 'config' | 'absent'
export type CapHealth = 'online' | 'offline' | 'unknown'

export function capabilityState(packId: string, records: ManagedDependencyRecord[], packs: PackStatus[]): { mode: CapMode; health: CapHealth } {
  const record = records.find((r) => r.packId === packId)
  if (record?.mode === 'managed') return { mode: 'managed', health: record.health === 'healthy' || record.health === 'online' ? 'online' : 'offline' }
  if (packs.some((p) => p.id === packId && p.state === 'enabled')) return { mode: 'config', health: 'unknown' }
  if (record?.mode === 'config') return { mode: 'config', health: record.health === 'healthy' ? 'online' : 'offline' }
  return { mode: 'absent', health: 'unknown' }
}

export function upgradeTo(record: ManagedDependencyRecord | undefined): string | null {
  if (!record || record.mode !== 'managed') return null
  const v = typeof record.availableVersion === 'string' ? record.availableVersion : ''
  return v ? v : null
}

// What a pack row says about the pack's service. Only an enabled pack with a dependency record (one that
// brings a service) has one. The tool runtime's gateway is asked directly and starts through the tool
// runtime in either mode; a managed record starts through the managed-dependency layer; a record in
// connect mode is never started here, so the row says that rather than calling the pack ready.
export type ServiceState = 'running' | 'starting' | 'stopped' | 'notStarted'
export interface PackService {
  state: ServiceState
  start: 'gateway' | 'managed' | null
}

export function packService(pack: PackStatus, record: ManagedDependencyRecord | undefined, gatewayReachable?: boolean): PackService | null {
  if (pack.state !== 'enabled' || !record) return null
  if (pack.id === TOOL_RUNTIME_PACK_ID) {
    const running = gatewayReachable ?? record.health === 'healthy'
    return running ? { state: 'running', start: null } : { state: 'stopped', start: 'gateway' }
  }
  if (record.health === 'healthy') return { state: 'running', start: null }
  if (record.mode === 'managed') return record.health === 'starting' ? { state: 'starting', start: null } : { state: 'stopped', start: 'managed' }
  return { state: 'notStarted', start: null }
}
