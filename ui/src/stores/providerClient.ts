// The provider state every view that shows remote storage shares: the gateway status, the backends and
// the root listing, loaded once until the caches are emptied, and the one preload of the back end's
// listing cache.
import { reactive } from 'vue'
import {
  providerBackends,
  providerCacheInvalidate,
  providerGatewayStatus,
  providerList,
  providerPreload,
  type BackendInfo,
  type GatewayHealth,
  type ProviderListing,
  type ProviderPreloadResult,
} from '../ipc/providers'
import { currentPlatformCapabilities } from '../platform/platformCapabilities'

export const PROVIDER_ROOT_URI = 'zolt://root'

export const providerClient = reactive({
  gatewayStatus: null as GatewayHealth | null,
  providerBackends: [] as BackendInfo[],
  rootListing: null as ProviderListing | null,
  providersError: null as string | null,
  providersLoading: false,
  providersLoaded: false,
  preloadResult: null as ProviderPreloadResult | null,
  preloadError: null as string | null,
  preloading: false,
})

let pendingLoad: Promise<void> | null = null
let pendingPreload: Promise<ProviderPreloadResult | null> | null = null
// Bumped whenever the caches are emptied, so a preload started before does not store its late reply.
let generation = 0

// Backends a mac-like host without drive letters has no use for.
const HIDDEN_ON_MAC = new Set(['smb', 'volumes', 'places', 'wsl', 'filehistory'])

function visibleBackends(list: BackendInfo[]): BackendInfo[] {
  const caps = currentPlatformCapabilities()
  if (caps.os !== 'macos' || caps.driveLetters === true) return list
  return list.filter((b) => !HIDDEN_ON_MAC.has(String(b?.id ?? '')))
}

export function loadProviders(force = false): Promise<void> {
  if (pendingLoad && !force) return pendingLoad
  providerClient.providersLoading = true
  providerClient.providersError = null
  const run: Promise<void> = (async () => {
    const [status, backends] = await Promise.all([providerGatewayStatus(), providerBackends()])
    if (!status.ok) throw new Error(status.error)
    if (!backends.ok) throw new Error(backends.error)
    providerClient.gatewayStatus = status.value
    providerClient.providerBackends = visibleBackends(Array.isArray(backends.value) ? backends.value : [])
    const root = await providerList(PROVIDER_ROOT_URI)
    if (!root.ok) throw new Error(root.error)
    providerClient.rootListing = root.value
    providerClient.providersLoaded = true
  })()
  const tracked = run.then(
    () => {
      if (pendingLoad === tracked) providerClient.providersLoading = false
    },
    (e: unknown) => {
      if (pendingLoad === tracked) {
        providerClient.providersError = e instanceof Error ? e.message : String(e)
        providerClient.providersLoaded = false
        providerClient.providersLoading = false
        pendingLoad = null
      }
      throw e
    },
  )
  pendingLoad = tracked
  return tracked
}

export function preloadProviders(): Promise<ProviderPreloadResult | null> {
  if (pendingPreload) return pendingPreload
  providerClient.preloading = true
  providerClient.preloadError = null
  const started = generation
  const run = (async () => {
    await loadProviders().catch(() => {})
    const r = await providerPreload()
    if (started !== generation) return r.ok ? r.value : null
    providerClient.preloading = false
    if (!r.ok) {
      providerClient.preloadError = r.error
      pendingPreload = null
      return null
    }
    providerClient.preloadResult = r.value
    return r.value
  })()
  pendingPreload = run
  return run
}

// Empties every provider cache of the back end and forgets what this page knew; answers the count.
export async function invalidateProviderCaches(): Promise<number> {
  const r = await providerCacheInvalidate(null)
  if (!r.ok) throw new Error(r.error)
  generation++
  pendingLoad = null
  pendingPreload = null
  Object.assign(providerClient, {
    preloadResult: null,
    preloading: false,
    providersLoaded: false,
    providerBackends: [],
    gatewayStatus: null,
    rootListing: null,
  })
  return typeof r.value === 'number' ? r.value : 0
}

export async function refreshProviders(): Promise<void> {
  await invalidateProviderCaches()
  await loadProviders(true)
  void preloadProviders()
}

export function setRootListing(listing: ProviderListing | null): void {
  providerClient.rootListing = listing
}

export function resetProviderClientForTests(): void {
  generation++
  pendingLoad = null
  pendingPreload = null
  Object.assign(providerClient, {
    gatewayStatus: null,
    providerBackends: [],
    rootListing: null,
    providersError: null,
    providersLoading: false,
    providersLoaded: false,
    preloadResult: null,
    preloadError: null,
    preloading: false,
  })
}
