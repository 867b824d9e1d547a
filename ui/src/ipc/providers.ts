import { call } from './client'

export interface ProviderPreloadResult {
  uris: string[]
  skipped: string[]
  errors: string[]
  cached: number
}

export interface BackendInfo {
  id: string
  name: string
  description: string
  healthy: boolean
  capabilities: string[]
  detail: string | null
  interfaceOnly: boolean
  source?: string
}

export interface GatewayHealth {
  online: boolean
  baseUrl: string
  detail: string | null
  backendCount: number | null
}

export const providerPreload = () => call<ProviderPreloadResult>('provider_preload')

export interface ProviderEntry {
  name: string
  uri: string
  isDir: boolean
  isFile: boolean
  size?: number
  modifiedTime?: number
  localPath?: string | null
  extra?: Record<string, unknown> | null
}

export interface ProviderListing {
  uri: string
  backend: string
  entries: ProviderEntry[]
  error: string | null
  requiredQuery: { key: string; label: string; required: boolean }[] | null
}

export interface ProviderResolved {
  localPath?: string | null
  action?: string | null
  actionArgs?: Record<string, unknown> | null
  error?: string | null
}

export const providerList = (uri: string) => call<ProviderListing>('provider_list', { uri })
export const providerResolve = (uri: string) => call<ProviderResolved>('provider_resolve', { uri })
export const providerDownload = (uri: string) => call<{ ok: boolean; localPath: string | null; error: string | null }>('provider_download', { uri })
export const providerGatewayStatus = () => call<GatewayHealth>('provider_gateway_status')
export const providerBackends = () => call<BackendInfo[]>('provider_backends')
export const providerCacheInvalidate = (uri: string | null) => call<number>('provider_cache_invalidate', { uri })
