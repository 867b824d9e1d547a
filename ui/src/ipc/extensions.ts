import { call } from './client'

export interface ExtensionHostStatus {
  apiVersion: string
  installedCount: number
  enabledCount: number
  crashedCount: number
}
export interface PackStatus {
  id: string
  name: string
  version: string
  state: 'installed' | 'enabled' | 'disabled' | 'crashed' | string
  permissions: string[]
  installPath: string
  lastError: string | null
}
export interface PackInstallResult {
  success: boolean
  pack: PackStatus | null
  error: string | null
}
export interface InstallablePack {
  packId: string
  name: string
  version: string
  installUrl: string
  sha256: string
  installed: boolean
  installedVersion: string | null
}
export interface ManagedDependencyRecord {
  id: string
  packId: string
  mode: 'managed' | 'config' | string
  health?: string
  availableVersion?: string
  [key: string]: unknown
}

export const extensionHostListContributions = () => call<unknown>('extension_host_list_contributions')
export const extensionHostStatus = () => call<ExtensionHostStatus>('extension_host_status')
export const extensionHostListPacks = () => call<PackStatus[]>('extension_host_list_packs')
export const extensionHostInstallPack = (sourcePath: string) => call<PackInstallResult>('extension_host_install_pack', { sourcePath })
export const extensionHostSetPackEnabled = (id: string, enabled: boolean) => call<null>('extension_host_set_pack_enabled', { id, enabled })
export const extensionHostUninstallPack = (id: string) => call<null>('extension_host_uninstall_pack', { id })
export const extensionHostListInstallable = () => call<InstallablePack[]>('extension_host_list_installable')
export const extensionHostInstallPackFromFeed = (packId: string) => call<PackInstallResult>('extension_host_install_pack_from_feed', { packId })

// The managed services of packs (their commands arrive with the managed-dependency layer; until then
// they answer with an error, which the views treat as "no records").
export const managedDependencyList = () => call<ManagedDependencyRecord[]>('managed_dependency_list')
export const managedDependencyEnsure = (id: string) => call<unknown>('managed_dependency_ensure', { id })
export const managedDependencyStop = (id: string) => call<unknown>('managed_dependency_stop', { id })
export const managedDependencyUpgrade = (id: string) => call<unknown>('managed_dependency_upgrade', { id })
export const managedDependencyCheckAllUpdates = () => call<ManagedDependencyRecord[]>('managed_dependency_check_all_updates')
export const knowledgeServiceStatus = () => call<{ indexConfigured?: boolean; indexRoot?: string | null }>('knowledge_service_status')
