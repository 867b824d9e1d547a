// A small most-recently-used cache of folder listings, keyed by location key and the show-hidden flag.
import { locationKey } from '../../platform/locationRules'
import type { PageListing } from './pageListing'

export const LISTING_CACHE_LIMIT = 12
export const LISTING_FRESH_MS = 45_000

export interface CachedListing {
  listing: PageListing
  cachedAt: number
}

const cacheKey = (location: string, showHidden: boolean) => `${locationKey(location)}|h=${showHidden ? '1' : '0'}`

export class ListingCache {
  private m_entries = new Map<string, CachedListing>()

  constructor(private readonly m_now: () => number = () => Date.now()) {}

  get size(): number {
    return this.m_entries.size
  }

  get(location: string, showHidden: boolean): CachedListing | null {
    const key = cacheKey(location, showHidden)
    const hit = this.m_entries.get(key)
    if (!hit) return null
    this.m_entries.delete(key)
    this.m_entries.set(key, hit)
    return hit
  }

  isFresh(hit: CachedListing): boolean {
    return this.m_now() - hit.cachedAt < LISTING_FRESH_MS
  }

  set(location: string, showHidden: boolean, listing: PageListing): void {
    if (!locationKey(location)) return
    const key = cacheKey(location, showHidden)
    this.m_entries.delete(key)
    this.m_entries.set(key, { listing, cachedAt: this.m_now() })
    while (this.m_entries.size > LISTING_CACHE_LIMIT) {
      const oldest = this.m_entries.keys().next().value as string
      this.m_entries.delete(oldest)
    }
  }

  // Replaces a held listing without touching its age or its place in the order.
  replace(location: string, showHidden: boolean, listing: PageListing): void {
    const key = cacheKey(location, showHidden)
    const held = this.m_entries.get(key)
    if (held) held.listing = listing
  }

  drop(location: string): void {
    const key = locationKey(location)
    if (!key) {
      this.m_entries.clear()
      return
    }
    const prefix = key + '|h='
    for (const k of [...this.m_entries.keys()]) if (k.startsWith(prefix)) this.m_entries.delete(k)
  }

  clear(): void {
    this.m_entries.clear()
  }
}
