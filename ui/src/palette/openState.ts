// Whether the palette is shown: one page-wide flag, flipped by the title-bar button and the shortcut.
import { ref } from 'vue'

export const searchPaletteOpen = ref(false)

export function toggleSearchPalette(): void {
  searchPaletteOpen.value = !searchPaletteOpen.value
}

export function closeSearchPalette(): void {
  searchPaletteOpen.value = false
}
