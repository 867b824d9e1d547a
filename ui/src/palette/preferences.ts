// The palette's remembered scopes and fuzzy switch, in the page's local storage. A storage that fails is
// ignored: reads give nothing stored and fuzzy off, writes do nothing.
import { PALETTE_SOURCE_IDS, type PaletteSourceId } from './types'

export const SEARCH_PALETTE_SCOPES_KEY = 'qfd.searchPaletteScopes'
export const SEARCH_PALETTE_FUZZY_KEY = 'qfd.searchPaletteFuzzy'

export function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

const isSourceId = (v: unknown): v is PaletteSourceId => typeof v === 'string' && (PALETTE_SOURCE_IDS as readonly string[]).includes(v)

// Only a non-empty array made of known ids counts; anything else is as if nothing were stored.
export function readStoredScopes(): PaletteSourceId[] | null {
  try {
    const raw = storage()?.getItem(SEARCH_PALETTE_SCOPES_KEY)
    if (raw == null) return null
    const value: unknown = JSON.parse(raw)
    if (!Array.isArray(value) || value.length === 0 || !value.every(isSourceId)) return null
    return [...new Set(value)]
  } catch {
    return null
  }
}

export function writeStoredScopes(ids: readonly PaletteSourceId[]): void {
  try {
    storage()?.setItem(SEARCH_PALETTE_SCOPES_KEY, JSON.stringify([...new Set(ids)]))
  } catch {
    // A full or missing storage is not an error.
  }
}

export function readStoredFuzzy(): boolean {
  try {
    return storage()?.getItem(SEARCH_PALETTE_FUZZY_KEY) === '1'
  } catch {
    return false
  }
}

export function writeStoredFuzzy(on: boolean): void {
  try {
    storage()?.setItem(SEARCH_PALETTE_FUZZY_KEY, on ? '1' : '0')
  } catch {
    // As above.
  }
}

// The active scopes: the stored ids that are enabled, in stored order; all enabled ids when nothing usable
// is stored.
export function activeScopeIds(enabled: readonly PaletteSourceId[], stored: readonly PaletteSourceId[] | null): PaletteSourceId[] {
  const kept = (stored ?? []).filter((id) => enabled.includes(id))
  return kept.length > 0 ? kept : [...enabled]
}

// Toggling: an active id goes, an inactive one is appended; an empty result means every enabled id.
export function toggledScopes(active: readonly PaletteSourceId[], id: PaletteSourceId, enabled: readonly PaletteSourceId[]): PaletteSourceId[] {
  const next = active.includes(id) ? active.filter((x) => x !== id) : [...active, id]
  return next.length > 0 ? next : [...enabled]
}
