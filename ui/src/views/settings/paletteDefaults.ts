// The search palette's defaults, kept in the web view's local storage: fuzzy matching and the sources
// that take part (absent means all of them).
export const PALETTE_SOURCES = ['commands', 'files', 'projects', 'workgroups', 'tools', 'bookmarks', 'knowledge', 'extensions'] as const
export const FUZZY_KEY = 'qfd.searchPaletteFuzzy'
export const SCOPES_KEY = 'qfd.searchPaletteScopes'

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

function guarded<T>(fn: (s: Storage) => T, fallback: T): T {
  const s = storage()
  if (!s) return fallback
  try {
    return fn(s)
  } catch {
    return fallback
  }
}

const unique = (list: readonly string[]) => [...new Set(list)]

export const readPaletteFuzzy = (): boolean => guarded((s) => s.getItem(FUZZY_KEY) === '1', false)
export const writePaletteFuzzy = (on: boolean): void => guarded((s) => s.setItem(FUZZY_KEY, on ? '1' : '0'), undefined)

export function readPaletteScopes(): string[] | null {
  return guarded((s) => {
    const raw = s.getItem(SCOPES_KEY)
    if (!raw) return null
    const parsed: unknown = JSON.parse(raw)
    if (!Array.isArray(parsed)) return null
    const known = unique(parsed.filter((x): x is string => typeof x === 'string' && (PALETTE_SOURCES as readonly string[]).includes(x)))
    return known.length > 0 ? known : null
  }, null)
}

export const writePaletteScopes = (list: readonly string[]): void => guarded((s) => s.setItem(SCOPES_KEY, JSON.stringify(unique(list))), undefined)

export function togglePaletteScope(active: readonly string[], all: readonly string[], id: string): string[] {
  const next = active.includes(id) ? active.filter((x) => x !== id) : [...active, id]
  return next.length === 0 ? [...all] : next
}

// The active set shown by the check boxes; a toggle stores the result, or drops the key when it is all.
export const activePaletteScopes = (): string[] => readPaletteScopes() ?? [...PALETTE_SOURCES]

export function togglePaletteScopeStored(id: string): string[] {
  const next = togglePaletteScope(activePaletteScopes(), PALETTE_SOURCES, id)
  if (PALETTE_SOURCES.every((s) => next.includes(s))) guarded((s) => s.removeItem(SCOPES_KEY), undefined)
  else writePaletteScopes(next)
  return next
}
