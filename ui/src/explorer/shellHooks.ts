// What the app shell does for the explorer chrome: the wiring, the start-up restore of the tabs, their
// shortcuts, closing menus on outside presses, and saving the open state when the page is hidden.
import { watch } from 'vue'
import type { Router } from 'vue-router'
import { paneLayout, primaryPaneState, secondaryPaneState, setPaneSourceOverride } from './locations'
import { showErrorToast, showInfoToast } from '../components/hosts/toasts'
import { i18n } from '../i18n'
import { markStartup } from '../boot/startupMarks'
import { registerOpenStateFlush } from '../stores/closeFlow'
import { registerShortcutHandler, unregisterShortcutHandler } from '../shortcuts/registry'
import { clearFolderSearch, focusFolderSearch, folderSearch, paneRowOverride, searchInFolder, type Pane } from './search'
import { focusAddress } from './toolbar/address'
import { anyNavigatorMenuOpen, closeAllNavigatorMenus, closeMenusOutside } from './toolbar/menus'
import { ensureNavigatorThenGoUp, navigateBack, navigateForward, showExplorerRoute, wireExplorerChrome } from './toolbar/wiring'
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
} from './tabs'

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

// Runs in the shell's set-up, before the explorer view mounts and asks for the saved tabs.
export function wireExplorerChromeEarly(router: Router): () => void {
  // Closing the window saves the last tab state before it hides, quits or asks.
  registerOpenStateFlush(flushOpenState)
  const unwire = wireExplorerChrome(router)
  return () => {
    registerOpenStateFlush(() => undefined)
    unwire()
  }
}

// `afterOpenState` runs once the saved tabs are loaded (the shell's later start-up loads follow it).
export function mountExplorerChrome(router: Router, afterOpenState: () => void = () => undefined): () => void {
  const table = handlers()
  for (const [id, fn] of Object.entries(table)) registerShortcutHandler(id, fn)
  const onPointerDown = (event: PointerEvent) => closeMenusOutside(event.target)
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') void flushOpenState()
  }
  window.addEventListener('pointerdown', onPointerDown, true)
  document.addEventListener('visibilitychange', onVisibility)
  markStartup('shell:bootstrap_open_state')
  void loadOpenStateOnce().then(() => {
    markStartup('shell:open_state_ready')
    const groups = loadWorkGroups()
    afterOpenState()
    return groups
  })
  // The folder search follows its text and each pane's location (the second pane only while shown).
  const stopPrimarySearch = watch([() => folderSearch.text, () => primaryPaneState.location], ([, location]) => searchInFolder('primary', location))
  const stopSecondarySearch = watch([() => folderSearch.text, () => secondaryPaneState.location, () => paneLayout.dualPane], ([, location, dual]) =>
    searchInFolder('secondary', dual ? location : ''),
  )
  const stopOverrides = (['primary', 'secondary'] as Pane[]).map((pane) =>
    watch(
      () => paneRowOverride(pane),
      (rows) => setPaneSourceOverride(pane, rows),
      { immediate: true },
    ),
  )
  // A switch that opened member folders says so once; a failed work-group operation shows its error.
  const stopNotice = watch(
    () => tabsState.notice,
    (notice) => {
      if (!notice) return
      const paths = notice.openedMemberPaths ?? []
      if (paths.length) {
        const more = paths.length > 1 ? ` (+${paths.length - 1})` : ''
        showInfoToast(i18n.global.t('workGroups.softSync', { paths: `${paths[0]}${more}` }))
      }
      tabsState.notice = null
    },
  )
  const stopError = watch(
    () => tabsState.error,
    (error) => {
      if (error && error !== 'REQUIRE_SAVE_PROMPT') showErrorToast(error)
    },
  )
  const stopRoute = router.afterEach((to) => {
    if (!isExplorerRoute(to.path)) {
      closeAllNavigatorMenus()
      clearFolderSearch()
    }
  })
  return () => {
    stopRoute()
    stopNotice()
    stopError()
    stopPrimarySearch()
    stopSecondarySearch()
    for (const stop of stopOverrides) stop()
    window.removeEventListener('pointerdown', onPointerDown, true)
    document.removeEventListener('visibilitychange', onVisibility)
    for (const id of Object.keys(table)) unregisterShortcutHandler(id)
    closeAllNavigatorMenus()
    void flushOpenState()
  }
}
