// What the app shell does for the explorer chrome: the wiring, the start-up restore of the tabs, their
// shortcuts, closing menus on outside presses, and saving the open state when the page is hidden.
import { watch } from 'vue'
import type { Router } from 'vue-router'
import { paneLayout, primaryPaneState, secondaryPaneState, setPaneSourceOverride, type PageEntry } from '../locations'
import { registerShortcutHandler, unregisterShortcutHandler } from '../../shortcuts/registry'
import { clearFolderSearch, drill, focusFolderSearch, folderSearch, searchInFolder, type Pane } from '../search'
import { focusAddress } from '../toolbar/address'
import { anyNavigatorMenuOpen, closeAllNavigatorMenus, closeMenusOutside } from '../toolbar/menus'
import { ensureNavigatorThenGoUp, navigateBack, navigateForward, showExplorerRoute, wireExplorerChrome } from './wiring'
import {
  closeTabGroup,
  cycleTabGroup,
  flushOpenState,
  loadOpenStateOnce,
  loadWorkGroups,
  openNewTabFromStrip,
  switchTabGroup,
  switchWorkGroup,
  tabsState,
  workGroupsInDisplayOrder,
} from '.'

export const isExplorerRoute = (path: string) => path === '/navigator' || path === '/'

function handlers(): Record<string, () => void> {
  const out: Record<string, () => void> = {
    'navigator.newTab': () => void openNewTabFromStrip(),
    'navigator.closeTab': () => {
      if (tabsState.openState.tabGroups.length) void closeTabGroup(tabsState.openState.currentTabGroupIndex)
    },
    'navigator.nextTabGroup': () => void cycleTabGroup('next'),
    'navigator.prevTabGroup': () => void cycleTabGroup('previous'),
    'navigator.back': () => void navigateBack(),
    'navigator.forward': () => void navigateForward(),
    'navigator.goUp': () => void ensureNavigatorThenGoUp(),
    'navigator.folderSearch': () => focusFolderSearch(),
    'chrome.focusAddress': () => void showExplorerRoute().then(focusAddress),
  }
  for (let n = 1; n <= 9; n++) out[`navigator.jumpTab${n}`] = () => void switchTabGroup(n - 1)
  for (let n = 0; n <= 9; n++) {
    out[`workGroup.switch${n}`] = () => {
      const group = workGroupsInDisplayOrder()[n]
      if (group) void switchWorkGroup(group.id)
    }
  }
  return out
}

// Escape on the explorer: search text first, then open menus. Answers whether it handled the key.
export function explorerEscape(routePath: string): boolean {
  if (isExplorerRoute(routePath) && folderSearch.text) {
    clearFolderSearch()
    return true
  }
  if (anyNavigatorMenuOpen()) {
    closeAllNavigatorMenus()
    return true
  }
  return false
}

// The rows that replace a pane's listing: search hits while there is search text, else drill entries.
function rowOverride(pane: Pane): PageEntry[] | null {
  if (folderSearch.text.trim()) {
    const result = folderSearch.results[pane]
    if (result) return result.entries
    if (folderSearch.searching[pane]) return []
  }
  if (drill[pane].enabled) return drill[pane].entries
  return null
}

// Runs in the shell's set-up, before the explorer view mounts and asks for the saved tabs.
export function wireExplorerChromeEarly(router: Router): () => void {
  return wireExplorerChrome(router)
}

export function mountExplorerChrome(router: Router): () => void {
  const table = handlers()
  for (const [id, fn] of Object.entries(table)) registerShortcutHandler(id, fn)
  const onPointerDown = (event: PointerEvent) => closeMenusOutside(event.target)
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') void flushOpenState()
  }
  // Mouse buttons 3 and 4 go back and forward; the same direction repeated within 80 ms counts once.
  let lastMouseNav = { direction: '', at: 0 }
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 3 && event.button !== 4) return
    event.preventDefault()
    event.stopPropagation()
    const direction = event.button === 3 ? 'back' : 'forward'
    const now = Date.now()
    if (lastMouseNav.direction === direction && now - lastMouseNav.at < 80) return
    lastMouseNav = { direction, at: now }
    void (direction === 'back' ? navigateBack() : navigateForward())
  }
  const swallowMouse = (event: MouseEvent) => {
    if (event.button === 3 || event.button === 4) event.preventDefault()
  }
  window.addEventListener('pointerdown', onPointerDown, true)
  window.addEventListener('mousedown', onMouseDown, true)
  window.addEventListener('mouseup', swallowMouse, true)
  window.addEventListener('auxclick', swallowMouse, true)
  document.addEventListener('visibilitychange', onVisibility)
  void loadOpenStateOnce().then(() => loadWorkGroups())
  // The folder search follows its text and each pane's location (the second pane only while shown).
  const stopPrimarySearch = watch([() => folderSearch.text, () => primaryPaneState.location], ([, location]) =>
    searchInFolder('primary', location),
  )
  const stopSecondarySearch = watch(
    [() => folderSearch.text, () => secondaryPaneState.location, () => paneLayout.dualPane],
    ([, location, dual]) => searchInFolder('secondary', dual ? location : ''),
  )
  const stopOverrides = (['primary', 'secondary'] as Pane[]).map((pane) =>
    watch(() => rowOverride(pane), (rows) => setPaneSourceOverride(pane, rows), { immediate: true }),
  )
  const stopRoute = router.afterEach((to) => {
    if (!isExplorerRoute(to.path)) {
      closeAllNavigatorMenus()
      clearFolderSearch()
    }
  })
  return () => {
    stopRoute()
    stopPrimarySearch()
    stopSecondarySearch()
    for (const stop of stopOverrides) stop()
    window.removeEventListener('pointerdown', onPointerDown, true)
    window.removeEventListener('mousedown', onMouseDown, true)
    window.removeEventListener('mouseup', swallowMouse, true)
    window.removeEventListener('auxclick', swallowMouse, true)
    document.removeEventListener('visibilitychange', onVisibility)
    for (const id of Object.keys(table)) unregisterShortcutHandler(id)
    closeAllNavigatorMenus()
    void flushOpenState()
  }
}
