import { call } from './client'

export interface DepsProbeItem {
  id: string
  kind: string
  status: string
  title: string
  detail: string
  fix: string
  mode?: string
  actionable?: boolean
  unavailableReason?: string
}

export interface DepsProbeReport {
  generatedAtMs: number
  items: DepsProbeItem[]
  requiredOk: boolean
  missingRequired: number
  missingOptional: number
}

export const MANAGED_HEALTH_EVENT = 'managed-dependency:health-changed'

export const depsProbeGet = () => call<DepsProbeReport>('deps_probe_get')
export const managedDependencyEnsure = (id: string) => call<unknown>('managed_dependency_ensure', { id })
export const managedDependencyStop = (id: string) => call<unknown>('managed_dependency_stop', { id })
