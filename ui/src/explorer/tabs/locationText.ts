// The location rules the tab strip and the toolbar use: the explorer's, plus the naming helpers of tabs.
import { canonicalProviderLocation, isProviderLocation, isSlashPath, normalizeLocation as normalizePath } from '../../platform/locationRules'

export {
  GUIDE_LOCATION,
  PROVIDER_ROOT,
  RECYCLE_BIN_LOCATION as RECYCLE_LOCATION,
  isGuideLocation,
  isProviderLocation,
  isVirtualLocation,
  isWindowsForm,
  locationKey,
  sameLocation,
} from '../../platform/locationRules'

// Provider locations take their canonical form, so that the bare scheme stays the provider root.
export function normalizeLocation(text: string): string {
  return isProviderLocation(text) ? canonicalProviderLocation(text) : normalizePath(text)
}

// The last component of a location: split on "/" for POSIX paths, on both separators otherwise.
export function lastComponent(text: string): string {
  const t = text
  const parts = (isSlashPath(t) ? t.split('/') : t.split(/[\\/]/)).filter((p) => p !== '')
  return parts.length ? parts[parts.length - 1] : ''
}
