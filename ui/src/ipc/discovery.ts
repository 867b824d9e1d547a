import { call } from './client'

export interface DiscoveryStatus {
  everythingAvailable: boolean
  fallbackEnabled: boolean
  activeEngine: string
  degraded: boolean
  detail: string
  indexState: string
  estimatedItemCount: number | null
  blacklist: string[]
}
export interface DiscoveryHit {
  name: string
  path: string
  isDir: boolean
}
export interface DiscoverySearchResult {
  query: string
  engine: string | null
  totalCount: number
  offset: number
  hits: DiscoveryHit[]
}
export const discoveryStatus = () => call<DiscoveryStatus>('discovery_status')
export const discoveryEstimateCount = () => call<number | null>('discovery_estimate_count')
export const discoverySetFallbackEnabled = (enabled: boolean) => call<DiscoveryStatus>('discovery_set_fallback_enabled', { enabled })
export const discoverySetBlacklist = (paths: string[]) => call<DiscoveryStatus>('discovery_set_blacklist', { paths })
export const discoverySearch = (query: string, options: { offset: number; limit: number }) =>
  call<DiscoverySearchResult>('discovery_search', { query, options })
