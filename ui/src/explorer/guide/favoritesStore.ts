// The page's copy of the favorites document: loaded once, replaced by every answer that carries it.
import { reactive } from 'vue'
import { favoritesGet } from '../../ipc/favorites'

export const favoritesState = reactive<{ document: unknown }>({ document: { favorites: [] } })

export async function loadFavorites(): Promise<void> {
  const r = await favoritesGet()
  if (r.ok && r.value && typeof r.value === 'object') favoritesState.document = r.value
}

export function replaceFavoritesDocument(document: unknown): void {
  if (document && typeof document === 'object') favoritesState.document = document
}
