// What the tab strip and the shortcuts do with the tabs: open, switch, cycle, close, duplicate, move and pin
// them, and show one in the second pane.
import { getCachedSettingsValues } from '../../stores/settingsCache'
import { isRecycleBinLocation } from '../../platform/locationRules'
import { GUIDE_LOCATION } from './locationText'
import {
  appendGroup,
  closeGroup,
  closeGroupsToTheRight,
  closeOtherGroups,
  cycleGroup,
  findGroupOfTab,
  moveGroup,
  openLocationInState,
  pinnedToFront,
  switchGroup,
  tabForLocation,
  visibleTab,
  type Tab,
} from './model'
import { commit, forgetRemoved, port, scheduleOpenStateSave, showCurrent, syncPinnedRecord, tabsState } from './core'

export async function openNewTab(location?: string): Promise<void> {
  if (tabsState.draggingTab) return
  let target = location ?? ''
  let tab: Tab
  if (!target && getCachedSettingsValues()?.['core.newTabBehavior'] === 'duplicate') {
    target = port.currentLocation() || (await port.defaultPath()) || '/'
  }
  if (target) tab = tabForLocation(target)
  else tab = { ...tabForLocation(GUIDE_LOCATION), name: 'Guide', type: 'guide' }
  commit(appendGroup(tabsState.openState, tab))
  await showCurrent()
}

// The "+" button and the new-tab shortcut: the explorer route first, the address bar afterwards.
export async function openNewTabFromStrip(): Promise<void> {
  if (tabsState.draggingTab) return
  await port.showExplorerRoute()
  await openNewTab()
  port.focusAddress()
}

export async function openPathInTab(location: string): Promise<void> {
  if (!location.trim()) return
  if (isRecycleBinLocation(location)) {
    await port.navigateTo(location, { syncOpenState: false })
    return
  }
  commit(openLocationInState(tabsState.openState, location))
  await showCurrent()
}

export async function switchTabGroup(index: number): Promise<void> {
  const next = switchGroup(tabsState.openState, index)
  if (next === tabsState.openState) return
  commit(next)
  await showCurrent()
}

export async function cycleTabGroup(direction: 'next' | 'previous'): Promise<void> {
  const next = cycleGroup(tabsState.openState, direction === 'next' ? 1 : -1)
  if (next === tabsState.openState) return
  commit(next)
  await showCurrent()
}

export async function closeTabGroup(index: number): Promise<void> {
  const before = tabsState.openState
  if (index < 0 || index >= before.tabGroups.length) return
  const next = closeGroup(before, index)
  forgetRemoved(before, next)
  commit(next)
  if (!next.tabGroups.length) {
    await port.openDefaultLocation()
    return
  }
  await showCurrent()
}

export async function closeOtherTabGroups(index: number): Promise<void> {
  const before = tabsState.openState
  if (before.tabGroups.length < 2) return
  const next = closeOtherGroups(before, index)
  forgetRemoved(before, next)
  commit(next)
  await showCurrent()
}

export async function closeTabGroupsToTheRight(index: number): Promise<void> {
  const before = tabsState.openState
  const next = closeGroupsToTheRight(before, index)
  if (next === before) return
  forgetRemoved(before, next)
  commit(next)
  await showCurrent()
}

export async function duplicateTab(index: number): Promise<void> {
  const tab = visibleTab(tabsState.openState, index)
  if (tab?.path) await openNewTab(tab.path)
}

export function moveTabGroup(from: number, to: number): void {
  const next = moveGroup(tabsState.openState, from, to, tabsState.pinnedId)
  if (next !== tabsState.openState) commit(next)
}

export function togglePinnedTab(tabId: string): void {
  if (!tabId) return
  if (tabsState.pinnedId === tabId) {
    tabsState.pinnedId = ''
    syncPinnedRecord()
    scheduleOpenStateSave()
    return
  }
  if (findGroupOfTab(tabsState.openState, tabId) < 0) return
  tabsState.pinnedId = tabId
  commit(pinnedToFront(tabsState.openState, tabId))
}

export async function openInSecondPane(index: number): Promise<void> {
  const tab = visibleTab(tabsState.openState, index)
  if (!tab?.path) return
  port.setDualPane(true)
  await port.listSecondary(tab.path)
}
