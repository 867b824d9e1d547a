import { call } from './client'

export interface DiscoveryHit {
  name: string
  path: string
  isDir: boolean
}

export interface DiscoverySearchResult {
  query: string
  engine: string
  totalCount: number
  offset: number
  hits: DiscoveryHit[]
}

export const discoverySearch = (query: string, options?: { offset?: number; limit?: number }) =>
  call<DiscoverySearchResult>('discovery_search', options ? { query, options } : { query })
