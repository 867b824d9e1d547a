// Connects the tabs, the history, the in-folder search and drill-through to the explorer's navigation in
// both directions. The app shell calls this once when it mounts.
import type { Router } from 'vue-router'
import { navigatorDefaultPath } from '../../ipc/navigator'
import {
  goUp,
  listSecondary,
  navigateTo,
  openDefaultLocation,
  paneLayout,
  primaryPaneState,
  registerLocationHooks,
  setDualPane,
  showHiddenState,
  switchToLocation,
} from '../locations'
import { clearSelection } from '../selection'
import { bindShowHidden, clearFolderSearch, drill, drillOff, refreshDrill, type Pane } from '../search'
import { focusAddress } from './address'
import { navigateBackWith, navigateForwardWith, recordHistory, type HistoryNavigation } from './history'
import { bindExplorerPort, loadOpenStateOnce, openNewTab, openPathInTab, syncCurrentTabLocation } from '../tabs'

let router: Router | null = null
let unregister: (() => void) | null = null

export async function showExplorerRoute(): Promise<void> {
  if (!router) return
  const path = router.currentRoute.value.path
  if (path !== '/navigator' && path !== '/') await router.push('/navigator')
}

const historyNavigation: HistoryNavigation = {
  currentLocation: () => primaryPaneState.location,
  showExplorerRoute,
  navigateTo: (location) => navigateTo(location),
}

export const navigateBack = () => navigateBackWith(historyNavigation)
export const navigateForward = () => navigateForwardWith(historyNavigation)
export const ensureNavigatorThenGoUp = async () => {
  await showExplorerRoute()
  await goUp()
}

export function wireExplorerChrome(appRouter: Router): () => void {
  router = appRouter
  bindShowHidden(() => showHiddenState.value)
  bindExplorerPort({
    currentLocation: () => primaryPaneState.location,
    navigateTo: (location, options) => navigateTo(location, options),
    switchToLocation,
    openDefaultLocation,
    defaultPath: async () => {
      const r = await navigatorDefaultPath()
      return r.ok && r.value ? r.value : null
    },
    clearLocation: () => {
      primaryPaneState.location = ''
      primaryPaneState.listing = null
      primaryPaneState.error = null
      primaryPaneState.loading = false
    },
    listSecondary,
    setDualPane,
    clearSelection,
    showExplorerRoute,
    focusAddress,
  })
  unregister?.()
  unregister = registerLocationHooks({
    recordHistory,
    syncOpenState: (tab) => syncCurrentTabLocation(tab.path, tab.name, tab.type),
    clearFolderSearch: () => clearFolderSearch(),
    drillRoot: (pane: Pane) => (drill[pane].enabled && drill[pane].root ? drill[pane].root : null),
    stopDrill: (pane: Pane) => drillOff(pane),
    refreshDrill: (pane: Pane) => refreshDrill(pane),
    openPathInTab,
    openNewTab: (location) => openNewTab(location),
    restoreOpenState: async () => {
      await loadOpenStateOnce()
      return true
    },
    showExplorerRoute,
  })
  return () => {
    unregister?.()
    unregister = null
  }
}

export const activeDrillPane = (): Pane => (paneLayout.dualPane && paneLayout.activePane === 'secondary' ? 'secondary' : 'primary')
