// The search palette's defaults as the settings page edits them: the palette's own stored keys, fuzzy switch
// and source list, plus the settings page's reading of the stored scopes (absent means all of them).
import { SEARCH_PALETTE_SCOPES_KEY, readStoredFuzzy, storage, toggledScopes, writeStoredFuzzy, writeStoredScopes } from '../../palette/preferences'
import { PALETTE_SOURCE_IDS, type PaletteSourceId } from '../../palette/types'

export { PALETTE_SOURCE_IDS as PALETTE_SOURCES, SEARCH_PALETTE_SCOPES_KEY as SCOPES_KEY }
export { readStoredFuzzy as readPaletteFuzzy, writeStoredFuzzy as writePaletteFuzzy }

const isSourceId = (x: unknown): x is PaletteSourceId => typeof x === 'string' && (PALETTE_SOURCE_IDS as readonly string[]).includes(x)

// Lenient: unknown ids and repeats are dropped; nothing left counts as nothing stored.
export function readPaletteScopes(): PaletteSourceId[] | null {
  try {
    const raw = storage()?.getItem(SEARCH_PALETTE_SCOPES_KEY)
    if (!raw) return null
    const parsed: unknown = JSON.parse(raw)
    if (!Array.isArray(parsed)) return null
    const known = [...new Set(parsed.filter(isSourceId))]
    return known.length > 0 ? known : null
  } catch {
    return null
  }
}

// The active set shown by the check boxes; a toggle stores the result, or drops the key when it is all.
export const activePaletteScopes = (): PaletteSourceId[] => readPaletteScopes() ?? [...PALETTE_SOURCE_IDS]

export function togglePaletteScopeStored(id: PaletteSourceId): PaletteSourceId[] {
  const next = toggledScopes(activePaletteScopes(), id, PALETTE_SOURCE_IDS)
  if (PALETTE_SOURCE_IDS.every((s) => next.includes(s))) {
    try {
      storage()?.removeItem(SEARCH_PALETTE_SCOPES_KEY)
    } catch {
      // A failing storage keeps whatever it holds.
    }
  } else writeStoredScopes(next)
  return next
}
