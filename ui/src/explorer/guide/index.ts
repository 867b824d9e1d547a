export { favoritesState, loadFavorites, replaceFavoritesDocument } from './favoritesStore'
export { default as NavigatorGuide } from './NavigatorGuide.vue'
