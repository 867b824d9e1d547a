// The explorer page's logic that does not need its template: the rows both panes show, the icon
// requests that follow the visible rows, the refresh when the window gains focus, and the hooks and the
// settings the page binds and reads when it starts.
import { computed, markRaw, reactive, watch } from 'vue'
import type { Router } from 'vue-router'
import { markStartup } from '../../boot/startupMarks'
import { bindExplorerHooks } from '../../explorer/commands/explorerHooks'
import { bindMenuRequests, openExplorerContextMenu } from '../../explorer/contextMenu/explorerMenu'
import { showErrorToast } from '../../components/hosts/toasts'
import { sayCaught } from '../../ipc/backendText'
import { loadFavorites } from '../../explorer/guide/favoritesStore'
import { createIconPlanner, type PaneInput } from '../../explorer/icons/iconPlanning'
import { buildDisplayRows, DisplayRows } from '../../explorer/list/rows'
import {
  applyShowHiddenSetting,
  dropStartupDefaultPath,
  isGuideLocation,
  isLinkEntry,
  isRecycleBinLocation,
  locationDisplayName,
  openEntry,
  openFile,
  parentLocation,
  listSecondary,
  locationHooks,
  navigateTo,
  openDefaultLocation,
  openPathInTab,
  paneFirstRows,
  paneLayout,
  paneSourceOverride,
  primaryPaneState,
  registerLocationHooks,
  registerScrollToPath,
  sameLocation,
  secondaryPaneState,
  type PageEntry,
} from '../../explorer/locations'
import { noteSettingsChanged } from '../../explorer/panes/previewSession'
import { closeTabGroup, switchTabGroup, tabsState } from '../../explorer/tabs'
import {
  DEFAULT_COLUMN_WIDTHS,
  detailsGridTemplate,
  effectiveColumns,
  iconSizeOf,
  loadViewSettings,
  typeFilterActive,
  viewState,
  type Column,
} from '../../explorer/viewState'
import { registerPrimaryPane } from '../../stores/primaryPane'
import { getCachedSettingsValues, hydrateSettings } from '../../stores/settingsCache'
import { pageClipboard, refreshClipboard } from '../../taskCenter/fileOpsClient'

// The rows of both panes: their sources, filtered, sorted and (in the primary pane) grouped, the primary
// display order, and what the list is drawn with.
export function usePaneRows(t: (key: string, params?: Record<string, unknown>) => string) {
  // The list's own column widths: dragged by the header handles, kept for the page's lifetime.
  const ownWidths = reactive<Record<Column, number>>({ ...DEFAULT_COLUMN_WIDTHS })
  const gridTemplate = computed(() => detailsGridTemplate(viewState.columnWidths, ownWidths))
  const columns = computed(() => effectiveColumns())

  const isGuide = computed(() => isGuideLocation(primaryPaneState.location))
  const primarySource = computed<readonly PageEntry[]>(() => paneSourceOverride.primary ?? primaryPaneState.listing?.entries ?? [])

  watch(
    primarySource,
    (entries) => {
      viewState.currentEntries = markRaw(entries as PageEntry[])
    },
    { immediate: true },
  )

  // Both panes' rows are filtered and sorted alike; only the primary pane groups them.
  const paneOrder = () => ({
    filter: { categories: viewState.typeFilterCategories, extensions: viewState.typeFilterExtensions },
    sortColumn: viewState.sortColumn,
    sortDirection: viewState.sortDirection,
    t,
  })
  const primaryPipeline = computed(() =>
    buildDisplayRows({
      ...paneOrder(),
      entries: primarySource.value,
      groupBy: viewState.groupBy,
      groupDirection: viewState.groupDirection,
      collapsed: viewState.collapsedGroups,
      grouped: true,
    }),
  )

  const secondarySource = computed<readonly PageEntry[]>(() => paneSourceOverride.secondary ?? secondaryPaneState.listing?.entries ?? [])
  const secondaryPipeline = computed(() =>
    buildDisplayRows({
      ...paneOrder(),
      entries: secondarySource.value,
      groupBy: 'none',
      groupDirection: 'asc',
      collapsed: [],
      grouped: false,
    }),
  )

  // A large folder's first rows while the rest of its answer is read; the pane's listing is still the one before.
  const firstRows = computed(() => {
    const first = paneFirstRows.primary
    return first ? { rows: DisplayRows.ofFirstEntries(first.entries, first.total), location: first.path } : null
  })

  // The display order of the primary pane, read by range selection, select-all and the commands.
  const displayOrder = computed(() => primaryPipeline.value.order)
  const orderedPaths = computed(() => (paneLayout.dualPane && paneLayout.activePane === 'secondary' ? secondaryPipeline.value.order : displayOrder.value))

  const iconSize = computed(() => iconSizeOf(viewState.viewMode, viewState.iconSizeOverride))
  const showPrimaryList = computed(() => !isGuide.value && (!!primaryPaneState.listing || primaryPaneState.loading || !!paneSourceOverride.primary))

  const banner = computed<null | { kind: 'typeFilterEmpty' | 'empty' }>(() => {
    if (primaryPaneState.loading || primaryPaneState.error) return null
    if (
      typeFilterActive({ categories: viewState.typeFilterCategories, extensions: [] }) &&
      primarySource.value.length > 0 &&
      primaryPipeline.value.order.length === 0 &&
      primaryPipeline.value.rows.length === 0
    ) {
      return { kind: 'typeFilterEmpty' }
    }
    if (primaryPaneState.listing && !paneSourceOverride.primary && primaryPaneState.listing.entries.length === 0) return { kind: 'empty' }
    return null
  })

  return {
    ownWidths,
    gridTemplate,
    columns,
    isGuide,
    primarySource,
    primaryPipeline,
    secondarySource,
    secondaryPipeline,
    firstRows,
    displayOrder,
    orderedPaths,
    iconSize,
    showPrimaryList,
    banner,
  }
}

// Icon requests follow the visible windows of both lists, planned at most once per animation frame. Each
// input is the pane's visible window, or null while that list is not shown.
export function useIconPlanning(primaryInput: () => PaneInput | null, secondaryInput: () => PaneInput | null) {
  const iconPlanner = createIconPlanner(() => scheduleIconPlan())
  let planFrame = 0
  function scheduleIconPlan() {
    if (planFrame) return
    planFrame = requestAnimationFrame(() => {
      planFrame = 0
      const inputs: PaneInput[] = []
      for (const input of [primaryInput(), secondaryInput()]) if (input) inputs.push(input)
      if (inputs.length) iconPlanner.plan(inputs)
    })
  }
  function onListScrolled(pane: string, top: number) {
    iconPlanner.onScroll(pane, top)
    scheduleIconPlan()
  }
  function dispose() {
    iconPlanner.dispose()
    if (planFrame) cancelAnimationFrame(planFrame)
  }
  return { reset: () => iconPlanner.reset(), schedule: scheduleIconPlan, onListScrolled, dispose }
}

// Opening a row: a folder of the second pane is listed there, a search hit's folder too; a failure is a toast
// in words.
function toastError(e: unknown) {
  showErrorToast(sayCaught(e, 'fileOps'))
}

export async function onOpenPrimary(entry: PageEntry) {
  try {
    await openEntry(entry)
  } catch (e) {
    toastError(e)
  }
}

export async function onOpenSecondary(entry: PageEntry) {
  paneLayout.activePane = 'secondary'
  try {
    if (isLinkEntry(entry) && entry.linkTarget) await listSecondary(entry.linkTarget)
    else if (entry.kind === 'dir') await listSecondary(entry.path)
    else await openFile(entry.path)
  } catch (e) {
    toastError(e)
  }
}

// The folder of a search hit of the second pane is listed there.
export async function onOpenHitFolderSecondary(entry: PageEntry) {
  const folder = parentLocation(entry.path)
  if (folder) await listSecondary(folder)
}

// The context menu of a row, or of the pane's folder when the press was beside the rows.
export function openPaneContextMenu(pane: 'primary' | 'secondary', entry: PageEntry | null, event: MouseEvent, ordered: string[]) {
  paneLayout.activePane = pane
  if (entry) {
    openExplorerContextMenu({ path: entry.path, name: entry.name, kind: entry.kind }, event.clientX, event.clientY, { orderedPaths: ordered })
    return
  }
  const folder = pane === 'primary' ? primaryPaneState.location : secondaryPaneState.location
  if (!folder || isGuideLocation(folder) || isRecycleBinLocation(folder)) return
  openExplorerContextMenu({ path: folder, name: locationDisplayName(folder), kind: 'dir' }, event.clientX, event.clientY, {
    baseDir: folder,
    orderedPaths: ordered,
  })
}

// The window-focus handler: at most once per 400 ms, the clipboard and the listings are read again.
export function createFocusRefresh() {
  let lastFocusRefresh = 0
  function onWindowFocus() {
    const now = Date.now()
    if (now - lastFocusRefresh < 400) return
    lastFocusRefresh = now
    if (pageClipboard.mode !== 'link') void refreshClipboard()
    const location = primaryPaneState.location
    if (location && !isGuideLocation(location) && !primaryPaneState.loading) {
      void navigateTo(location, { syncOpenState: false, recordHistory: false, recordVisit: false, bypassListingCache: true }).then(() =>
        locationHooks.refreshDrill?.('primary'),
      )
    }
    if (paneLayout.dualPane && secondaryPaneState.location) void listSecondary(secondaryPaneState.location)
  }
  return onWindowFocus
}

export interface NavigatorPageHooks {
  router: Router
  revealPath: (path: string) => void
  orderedPaths: () => string[]
  requestRename: (path: string) => void
  openProperties: (path: string, section?: 'general' | 'view') => void
}

// Binds what the rest of the program reaches the page through. Returns the release of the location hooks
// the page registered itself (null when another owner had them).
export function bindNavigatorHooks(page: NavigatorPageHooks): (() => void) | null {
  let release: (() => void) | null = null
  if (!locationHooks.showExplorerRoute) {
    release = registerLocationHooks({
      showExplorerRoute: async () => {
        if (page.router.currentRoute.value.path !== '/navigator') await page.router.push('/navigator')
      },
    })
  }
  registerScrollToPath(page.revealPath)
  registerPrimaryPane({
    currentPath: () => primaryPaneState.location || null,
    isListingReady: (path) => !primaryPaneState.loading && !!primaryPaneState.listing && sameLocation(primaryPaneState.listing.path, path),
    currentTabGroupIndex: () => tabsState.openState.currentTabGroupIndex,
    openInNewTab: (path) => openPathInTab(path),
    switchToTabGroup: (index) => void switchTabGroup(index),
    closeTabGroup: (index) => void closeTabGroup(index),
  })
  bindExplorerHooks({ orderedPaths: page.orderedPaths })
  bindMenuRequests({
    requestRename: page.requestRename,
    openProperties: (p, section) => page.openProperties(p, section),
    favoritesChanged: () => void loadFavorites(),
  })
  return release
}

// Reads the settings the lists follow, restores the open tabs and shows the first location.
export async function applySettingsAndOpen(): Promise<void> {
  let values = getCachedSettingsValues()
  if (!values) {
    const r = await hydrateSettings()
    values = r.ok ? r.value.values : null
  }
  applyShowHiddenSetting(values)
  loadViewSettings(values)
  noteSettingsChanged()
  markStartup('navigator:settings_applied')
  const restored = locationHooks.restoreOpenState ? await locationHooks.restoreOpenState().catch(() => false) : false
  dropStartupDefaultPath()
  markStartup('navigator:open_state_ready')
  const pane = primaryPaneState
  if (restored && pane.location && !isGuideLocation(pane.location) && !pane.listing && !pane.error && !pane.loading) {
    await navigateTo(pane.location, { syncOpenState: false })
  } else if (!restored && !pane.location) {
    await openDefaultLocation()
  }
}
