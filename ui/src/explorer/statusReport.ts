// The explorer's report to the status bar: what the primary pane shows (its listing, search, drill and
// type filter), the selection, and the free space of its folder.
import { watch, watchEffect } from 'vue'
import { i18n } from '../i18n'
import { navigatorDiskSpace } from '../ipc/navigator'
import { navigatorStatus, refreshFreeSpace } from '../stores/statusText'
import { PROVIDER_SEARCH_BLOCKED } from './locations/navigation'
import { isGuideLocation, isRecycleBinLocation } from '../platform/locationRules'
import type { PageEntry } from './locations/pageListing'
import { primaryPaneState } from './locations/state'
import { formatBytes } from '../i18n/byteSizes'
import { drill, folderSearch } from './search'
import { viewState } from './viewState/state'
import { isDir } from './viewState/types'
import { typeFilterActive } from './viewState/typeFilter'

export interface StatusInputs {
  // The primary pane's entries after the type filter.
  shownEntries: () => readonly PageEntry[]
  // The entries the selection is made from, and the selection.
  entries: () => readonly PageEntry[]
  selectedPaths: () => readonly string[]
}

const counts = (entries: readonly PageEntry[]) => {
  let dirs = 0
  for (const e of entries) if (isDir(e)) dirs++
  return { dirs, files: entries.length - dirs }
}

export function reportNavigatorStatus(inputs: StatusInputs): () => void {
  const stopReport = watchEffect(() => {
    const pane = primaryPaneState
    const filtered = typeFilterActive({ categories: viewState.typeFilterCategories, extensions: viewState.typeFilterExtensions })
    const shown = filtered || drill.primary.enabled ? inputs.shownEntries() : null
    const paths = inputs.selectedPaths()
    let size = 0
    if (paths.length > 0) {
      // One pass over the entries: a select-all in a large folder stays linear.
      const selected = new Set(paths)
      for (const e of inputs.entries()) if (selected.has(e.path) && !isDir(e)) size += e.size
    }
    const search = folderSearch.text.trim()
    Object.assign(navigatorStatus, {
      active: true,
      searchText: search,
      searchRunning: folderSearch.searching.primary,
      matchCount: folderSearch.results.primary?.entries.length ?? 0,
      isGuide: isGuideLocation(pane.location),
      loading: pane.loading,
      errorCode: pane.error === PROVIDER_SEARCH_BLOCKED ? PROVIDER_SEARCH_BLOCKED : null,
      error: pane.error === PROVIDER_SEARCH_BLOCKED ? null : pane.error,
      drill: drill.primary.enabled
        ? {
            active: true,
            ...counts(shown ?? []),
            subfolders: drill.primary.sourceDirCount,
            capped: drill.primary.limitReached,
            limit: drill.primary.limit,
          }
        : null,
      listing: pane.listing ? (filtered && shown ? counts(shown) : { dirs: pane.listing.dirCount, files: pane.listing.fileCount }) : null,
      typeFilterCount: filtered && shown ? shown.length : null,
      selected: paths.length > 0 ? { count: paths.length, size: formatBytes(size) } : null,
      hasLocation: !!pane.location,
    })
  })
  // Free space after each change of folder, once the new folder has painted.
  const stopSpace = watch(
    () => primaryPaneState.location,
    (path) => {
      const asked = isGuideLocation(path) || isRecycleBinLocation(path) ? '' : path
      void refreshFreeSpace(asked, navigatorDiskSpace, formatBytes, i18n.global.t)
    },
    { immediate: true, flush: 'post' },
  )
  return () => {
    stopReport()
    stopSpace()
    navigatorStatus.active = false
  }
}
