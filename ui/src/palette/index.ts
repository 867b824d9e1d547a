// What the rest of the page uses of the palette: its open flag, its stored preferences (the search
// settings edit the same keys) and the host component the shell mounts.
export { closeSearchPalette, searchPaletteOpen, toggleSearchPalette } from './openState'
export {
  SEARCH_PALETTE_FUZZY_KEY,
  SEARCH_PALETTE_SCOPES_KEY,
  readStoredFuzzy,
  readStoredScopes,
  toggledScopes,
  writeStoredFuzzy,
  writeStoredScopes,
} from './preferences'
export { PALETTE_SOURCE_IDS } from './types'
export { default as PaletteHost } from './PaletteHost.vue'
