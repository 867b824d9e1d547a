// The managed-dependency commands the knowledge view uses.
import { call } from './client'

export interface ManagedDependencyRecord {
  id: string
  packId?: string
  mode?: string
  health?: string
  baseUrl?: string
  [key: string]: unknown
}

export const managedDependencyList = () => call<ManagedDependencyRecord[]>('managed_dependency_list')
export const managedDependencyEnsure = (id: string) => call<ManagedDependencyRecord>('managed_dependency_ensure', { id })
