// The tab state of the window as plain values. Every operation returns a new state (the old one is left
// untouched) and ends clamped, so the indices always point at an existing group and tab.
import type { WorkGroupOpenState, WorkGroupOpenStateTab } from '../../ipc/workGroups'
import { isProviderRoot, isRecycleBinLocation, locationDisplayName } from '../../platform/locationRules'
import { GUIDE_LOCATION, RECYCLE_LOCATION, isGuideLocation, isProviderLocation, lastComponent, locationKey, normalizeLocation } from './locationText'

export type Tab = WorkGroupOpenStateTab
export type OpenState = WorkGroupOpenState
export type TabType = 'directory' | 'guide' | 'recycle' | 'provider'

let idCounter = 0

export function newTabId(now: number = Date.now()): string {
  idCounter += 1
  return `tab-${now}-${idCounter}`
}

export const emptyOpenState = (): OpenState => ({ tabGroups: [], currentTabGroupIndex: 0, currentTabIndex: 0 })

function toIndex(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0
}

export function clampOpenState(state: OpenState): OpenState {
  const groups = state.tabGroups
  if (!groups.length) return { tabGroups: groups, currentTabGroupIndex: 0, currentTabIndex: 0 }
  const g = Math.min(toIndex(state.currentTabGroupIndex), groups.length - 1)
  const t = Math.min(toIndex(state.currentTabIndex), Math.max(0, groups[g].length - 1))
  return { tabGroups: groups, currentTabGroupIndex: g, currentTabIndex: t }
}

export function tabTypeFor(location: string): TabType {
  if (isGuideLocation(location)) return 'guide'
  if (isRecycleBinLocation(location)) return 'recycle'
  if (isProviderLocation(location)) return 'provider'
  return 'directory'
}

const providerName = (location: string) => (isProviderRoot(location) ? 'Providers' : locationDisplayName(location))

export function tabNameFor(location: string): string {
  switch (tabTypeFor(location)) {
    case 'guide':
      return 'Guide'
    case 'recycle':
      return 'Recycle Bin'
    case 'provider':
      return providerName(location)
    default:
      return lastComponent(location) || location.trim() || 'Tab'
  }
}

// What the strip calls a tab: its name, except that the fixed English captions the guide, the trash and the
// provider root are stored with ("Guide", "Recycle Bin", "Providers") are said in the interface language;
// the stored state keeps them as they are.
export function tabCaption(tab: Tab, t: (key: string) => string): string {
  const type = tab.type || tabTypeFor(tab.path)
  const root = type === 'provider' && isProviderRoot(tab.path)
  const fixed = (type === 'guide' || type === 'recycle' || root) && tab.name === tabNameFor(tab.path)
  if (tab.name && !fixed) return tab.name
  if (type === 'guide') return t('guide.tabName')
  if (type === 'recycle') return t('recycleBin.tabName')
  if (root) return t('guide.providersRoot')
  return tab.path
}

export function tabForLocation(location: string, id: string = newTabId()): Tab {
  const type = tabTypeFor(location)
  const path = type === 'guide' ? GUIDE_LOCATION : type === 'recycle' ? RECYCLE_LOCATION : normalizeLocation(location)
  return { id, name: tabNameFor(path), path, type }
}

const str = (v: unknown): string | null => (typeof v === 'string' ? v : null)

// A stored or received state made safe to use: tabs get a normalised path, a unique id, a name and a
// type. Entries that are not tabs are dropped, and so are groups left without a tab (the strip could not
// show them); the current index moves with the groups dropped before it.
export function normalizeOpenState(raw: unknown): OpenState {
  if (!raw || typeof raw !== 'object') return emptyOpenState()
  const record = raw as Partial<Record<keyof OpenState, unknown>>
  const groupsIn = Array.isArray(record.tabGroups) ? record.tabGroups : []
  let current = toIndex(record.currentTabGroupIndex)
  const seen = new Set<string>()
  const groups: Tab[][] = []
  groupsIn.forEach((groupIn, gi) => {
    const tabs: Tab[] = []
    for (const tabIn of Array.isArray(groupIn) ? groupIn : []) {
      if (!tabIn || typeof tabIn !== 'object') continue
      const t = tabIn as Record<string, unknown>
      const path = normalizeLocation(str(t.path) ?? '')
      let id = str(t.id) ?? ''
      if (!id || seen.has(id)) id = newTabId()
      seen.add(id)
      tabs.push({ id, name: str(t.name) ?? tabNameFor(path), path, type: str(t.type) ?? 'directory' })
    }
    if (tabs.length) groups.push(tabs)
    else if (gi < current) current -= 1
  })
  return clampOpenState({ tabGroups: groups, currentTabGroupIndex: current, currentTabIndex: toIndex(record.currentTabIndex) })
}

// The tab a strip entry stands for: the current tab of the current group, else the group's first tab.
export function visibleTab(state: OpenState, groupIndex: number): Tab | null {
  const group = state.tabGroups[groupIndex]
  if (!group || !group.length) return null
  if (groupIndex === state.currentTabGroupIndex) return group[Math.min(state.currentTabIndex, group.length - 1)] ?? null
  return group[0]
}

export function currentTab(state: OpenState): Tab | null {
  return visibleTab(state, state.currentTabGroupIndex)
}

export const groupHoldsTab = (group: Tab[], tabId: string) => tabId !== '' && group.some((t) => t.id === tabId)

export function findGroupOfTab(state: OpenState, tabId: string): number {
  return state.tabGroups.findIndex((g) => groupHoldsTab(g, tabId))
}

export function appendGroup(state: OpenState, tab: Tab): OpenState {
  const groups = [...state.tabGroups, [tab]]
  return clampOpenState({ tabGroups: groups, currentTabGroupIndex: groups.length - 1, currentTabIndex: 0 })
}

// Focuses the first group holding a tab for the location, else appends one.
export function openLocationInState(state: OpenState, location: string): OpenState {
  const key = locationKey(location)
  if (key) {
    for (let g = 0; g < state.tabGroups.length; g++) {
      const t = state.tabGroups[g].findIndex((tab) => locationKey(tab.path) === key)
      if (t >= 0) return clampOpenState({ tabGroups: state.tabGroups, currentTabGroupIndex: g, currentTabIndex: t })
    }
  }
  return appendGroup(state, tabForLocation(location))
}

export function switchGroup(state: OpenState, index: number): OpenState {
  if (!Number.isInteger(index) || index < 0 || index >= state.tabGroups.length) return state
  if (index === state.currentTabGroupIndex) return state
  return clampOpenState({ tabGroups: state.tabGroups, currentTabGroupIndex: index, currentTabIndex: 0 })
}

export function cycleGroup(state: OpenState, direction: 1 | -1): OpenState {
  const n = state.tabGroups.length
  if (n < 2) return state
  return switchGroup(state, (state.currentTabGroupIndex + direction + n) % n)
}

export function closeGroup(state: OpenState, index: number): OpenState {
  if (index < 0 || index >= state.tabGroups.length) return state
  const groups = state.tabGroups.filter((_, i) => i !== index)
  const current = index < state.currentTabGroupIndex ? state.currentTabGroupIndex - 1 : state.currentTabGroupIndex
  return clampOpenState({ tabGroups: groups, currentTabGroupIndex: current, currentTabIndex: 0 })
}

export function closeOtherGroups(state: OpenState, index: number): OpenState {
  const keep = state.tabGroups[index]
  if (!keep) return state
  const tab = index === state.currentTabGroupIndex ? state.currentTabIndex : 0
  return clampOpenState({ tabGroups: [keep], currentTabGroupIndex: 0, currentTabIndex: tab })
}

export function closeGroupsToTheRight(state: OpenState, index: number): OpenState {
  if (index < 0 || index >= state.tabGroups.length - 1) return state
  const groups = state.tabGroups.slice(0, index + 1)
  const beyond = state.currentTabGroupIndex > index
  return clampOpenState({
    tabGroups: groups,
    currentTabGroupIndex: beyond ? index : state.currentTabGroupIndex,
    currentTabIndex: beyond ? 0 : state.currentTabIndex,
  })
}

// Puts the group holding the pinned tab first, the current index following the groups.
export function pinnedToFront(state: OpenState, pinnedId: string): OpenState {
  const at = findGroupOfTab(state, pinnedId)
  if (at <= 0) return state
  const groups = [state.tabGroups[at], ...state.tabGroups.filter((_, i) => i !== at)]
  const c = state.currentTabGroupIndex
  const current = c === at ? 0 : c < at ? c + 1 : c
  return clampOpenState({ tabGroups: groups, currentTabGroupIndex: current, currentTabIndex: state.currentTabIndex })
}

export function moveGroup(state: OpenState, from: number, to: number, pinnedId: string): OpenState {
  const n = state.tabGroups.length
  if (from < 0 || from >= n || to < 0 || to >= n || from === to) return state
  const groups = [...state.tabGroups]
  const [moved] = groups.splice(from, 1)
  groups.splice(to, 0, moved)
  let c = state.currentTabGroupIndex
  if (c === from) c = to
  else if (from < c && to >= c) c -= 1
  else if (from > c && to <= c) c += 1
  return pinnedToFront(clampOpenState({ tabGroups: groups, currentTabGroupIndex: c, currentTabIndex: state.currentTabIndex }), pinnedId)
}

// The state saved into the work group: without the pinned tab's group, which belongs to the document.
export function withoutPinnedGroup(state: OpenState, pinnedId: string): OpenState {
  const normal = clampOpenState(state)
  if (!pinnedId) return normal
  let removedAtOrBefore = 0
  const groups = normal.tabGroups.filter((g, i) => {
    const pinned = groupHoldsTab(g, pinnedId)
    if (pinned && i <= normal.currentTabGroupIndex) removedAtOrBefore += 1
    return !pinned
  })
  return clampOpenState({
    tabGroups: groups,
    currentTabGroupIndex: normal.currentTabGroupIndex - removedAtOrBefore,
    currentTabIndex: normal.currentTabIndex,
  })
}

// The current tab shows another location (the tab keeps its id).
export function retargetCurrentTab(state: OpenState, location: string, name?: string, type?: string): OpenState {
  const tab = currentTab(state)
  const base = tabForLocation(location, tab?.id)
  const next = { ...base, name: name || base.name, type: type || base.type }
  if (!tab) return appendGroup(state, next)
  const groups = state.tabGroups.map((g, gi) => (gi === state.currentTabGroupIndex ? g.map((t) => (t.id === tab.id ? next : t)) : g))
  return clampOpenState({ tabGroups: groups, currentTabGroupIndex: state.currentTabGroupIndex, currentTabIndex: state.currentTabIndex })
}

export const allTabs = (state: OpenState): Tab[] => state.tabGroups.flat()
