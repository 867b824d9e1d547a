// The live tab state of the window and its place in the work-group document: every change is saved into
// the active work group shortly afterwards, the pinned tab is kept once for the whole document, and the
// state is restored at start-up and whenever another work group becomes active.
import { resetCoreForTests } from './core'
import { resetStartupForTests } from './startup'

export * from './model'
export {
  SAVE_DELAY_MS,
  bindExplorerPort,
  cancelOpenStateSave,
  currentOpenState,
  currentTabLocation,
  flushOpenState,
  groupDisplayName,
  isPinnedGroup,
  liveOpenState,
  loadWorkGroups,
  rememberDocument,
  saveOpenState,
  scheduleOpenStateSave,
  syncCurrentTabLocation,
  tabsState,
  workGroupsInDisplayOrder,
  type ExplorerPort,
  type NavigateOptions,
} from './core'
export * from './tabOperations'
export { LEGACY_PINNED_KEY, loadOpenStateOnce } from './startup'
export * from './workGroupSwitching'

export function resetTabsForTests(): void {
  resetCoreForTests()
  resetStartupForTests()
}
