import { call } from './client'

export const providerPreload = () => call<unknown>('provider_preload')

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
export const providerGatewayStatus = () => call<{ online: boolean; baseUrl: string; detail: string; backendCount: number }>('provider_gateway_status')
export const providerBackends = () => call<unknown[]>('provider_backends')
export const providerCacheInvalidate = (uri: string | null) => call<unknown>('provider_cache_invalidate', { uri })
