// The status bar's primary text on the explorer. The explorer fills `navigatorStatus`; the text follows
// from the first rule that applies, its parts joined with " · ".
import { reactive } from 'vue'
import type { IpcResult } from '../ipc/client'
import { afterNextPaint } from '../boot/scheduling'

export interface NavigatorStatus {
  // Set by the explorer once it reports; until then the status bar shows nothing.
  active: boolean
  searchText: string
  searchRunning: boolean
  matchCount: number
  isGuide: boolean
  loading: boolean
  errorCode: string | null
  error: string | null
  drill: { active: boolean; dirs: number; files: number; subfolders: number; capped: boolean; limit: number } | null
  listing: { dirs: number; files: number } | null
  typeFilterCount: number | null
  selected: { count: number; size: string } | null
  hasLocation: boolean
}

// The state before the explorer reports: nothing to show and no location.
export function blankNavigatorStatus(): NavigatorStatus {
  return {
    active: false,
    searchText: '',
    searchRunning: false,
    matchCount: 0,
    isGuide: false,
    loading: false,
    errorCode: null,
    error: null,
    drill: null,
    listing: null,
    typeFilterCount: null,
    selected: null,
    hasLocation: false,
  }
}

export const navigatorStatus = reactive<NavigatorStatus>(blankNavigatorStatus())

export const statusShell = reactive({ freeSpaceText: '' })

type Translate = (key: string, params?: Record<string, unknown>) => string

export function composeNavigatorStatus(s: NavigatorStatus, t: Translate, freeSpaceText: string): string {
  if (s.searchText) return s.searchRunning ? t('navigator.filterSearching') : t('navigator.filterStatus', { count: s.matchCount })
  if (s.isGuide) return t('guide.title')
  if (s.loading) return t('chrome.navigatorLoading')
  if (s.errorCode === 'PROVIDER_SEARCH_BLOCKED') return t('providers.searchBlocked')
  if (s.error || s.errorCode) return t('chrome.navigatorError')
  const tail = (parts: string[]) => {
    if (s.typeFilterCount !== null) parts.push(t('navigator.typeFilterStatus', { count: s.typeFilterCount }))
    if (s.selected && s.selected.count > 0) parts.push(t('chrome.selectionStatus', { count: s.selected.count, size: s.selected.size }))
    if (freeSpaceText) parts.push(freeSpaceText)
    return parts.join(' · ')
  }
  // Each count takes its own plural form.
  const counts = (dirs: number, files: number) =>
    t('chrome.navigatorCounts', { dirs: t('chrome.folderCount', { count: dirs }), files: t('chrome.fileCount', { count: files }) })
  if (s.drill?.active) {
    const parts = [counts(s.drill.dirs, s.drill.files), t('chrome.drillSources', { count: s.drill.subfolders })]
    if (s.drill.capped) parts.push(t('chrome.drillLimited', { limit: s.drill.limit }))
    return tail(parts)
  }
  if (s.listing) return tail([counts(s.listing.dirs, s.listing.files)])
  return s.hasLocation ? '' : t('chrome.noFolderOpen')
}

// Free space is asked for ordinary folders only; a late answer for an earlier path is dropped.
export function freeSpaceApplies(path: string): boolean {
  const p = path.trim()
  return p !== '' && !p.startsWith('qfd://') && !p.startsWith('zolt://')
}

let freeSpaceGeneration = 0
export async function refreshFreeSpace(
  path: string,
  diskSpace: (path: string) => Promise<IpcResult<{ freeBytes?: unknown }>>,
  format: (bytes: number) => string,
  t: Translate,
): Promise<void> {
  const mine = ++freeSpaceGeneration
  if (!freeSpaceApplies(path)) {
    statusShell.freeSpaceText = ''
    return
  }
  // Asked once the new folder has painted: the request and its answer stay out of the first rows' way.
  await new Promise<void>((resolve) => afterNextPaint(resolve))
  if (mine !== freeSpaceGeneration) return
  const r = await diskSpace(path)
  if (mine !== freeSpaceGeneration) return
  const bytes = r.ok ? r.value?.freeBytes : undefined
  statusShell.freeSpaceText = typeof bytes === 'number' && Number.isFinite(bytes) ? t('chrome.freeSpace', { size: format(bytes) }) : ''
}
