// The page-wide list view state and its operations, with the per-folder views applied on listing.
import { reactive } from 'vue'
import { folderViewClear, folderViewCount, folderViewLoad, folderViewReadSystem, folderViewSave, type FolderView } from '../../ipc/folderView'
import { showErrorToast, showSuccessToast } from '../../components/hosts/toasts'
import { sayBackend } from '../../ipc/backendText'
import { getCachedSettingsValues, saveSettingsPatch } from '../../stores/settingsCache'
import { dropSortCache, type Direction, type SortColumn } from './sorting'
import type { GroupBy } from './grouping'
import { normalizeTypeFilter } from './typeFilter'
import { applyCategoryOverrides, FILTER_CATEGORIES, type FilterCategory, type ViewEntry } from './types'

export const VIEW_MODES = ['iconsExtraLarge', 'iconsLarge', 'iconsMedium', 'iconsSmall', 'list', 'details', 'tiles', 'content'] as const
export type ViewMode = (typeof VIEW_MODES)[number]
export const COLUMNS = ['name', 'type', 'size', 'modified'] as const
export type Column = (typeof COLUMNS)[number]
export const SORT_COLUMNS: readonly SortColumn[] = ['name', 'size', 'modified', 'type']
export const GROUP_FIELDS: readonly GroupBy[] = ['none', 'name', 'size', 'modified', 'type']
export const SORT_MENU_ORDER: readonly SortColumn[] = ['name', 'modified', 'type', 'size']
export const GROUP_MENU_ORDER: readonly GroupBy[] = ['none', 'name', 'modified', 'type', 'size']
export const DEFAULT_COLUMN_WIDTHS: Record<Column, number> = { name: 280, type: 120, size: 88, modified: 152 }
export const MIN_COLUMN_WIDTH = 56

export const MODE_ICON_SIZE: Record<ViewMode, number> = {
  iconsExtraLarge: 256,
  iconsLarge: 96,
  iconsMedium: 64,
  iconsSmall: 48,
  list: 16,
  details: 16,
  tiles: 48,
  content: 32,
}

export const VIEW_MODE_LABELS: Record<ViewMode, string> = {
  iconsExtraLarge: 'chrome.viewIconsExtraLarge',
  iconsLarge: 'chrome.viewIconsLarge',
  iconsMedium: 'chrome.viewIconsMedium',
  iconsSmall: 'chrome.viewIconsSmall',
  list: 'chrome.viewList',
  details: 'chrome.viewDetails',
  tiles: 'chrome.viewTiles',
  content: 'chrome.viewContent',
}
export const SORT_LABELS: Record<SortColumn, string> = {
  name: 'chrome.sortName',
  size: 'chrome.sortSize',
  modified: 'chrome.sortModified',
  type: 'chrome.sortType',
}
export const GROUP_LABELS: Record<GroupBy, string> = { none: 'chrome.groupNone', ...SORT_LABELS }

export interface ViewState {
  viewMode: ViewMode
  iconSizeOverride: number | null
  visibleColumns: Column[] | null
  columnWidths: Record<Column, number> | null
  sortColumn: SortColumn
  sortDirection: Direction
  groupBy: GroupBy
  groupDirection: Direction
  collapsedGroups: string[]
  typeFilterCategories: FilterCategory[]
  typeFilterExtensions: string[]
  typeFilterMenuOpen: boolean
  currentEntries: readonly ViewEntry[]
  categoryVersion: number
}

const initial = (): ViewState => ({
  viewMode: 'details',
  iconSizeOverride: null,
  visibleColumns: null,
  columnWidths: null,
  sortColumn: 'name',
  sortDirection: 'asc',
  groupBy: 'none',
  groupDirection: 'asc',
  collapsedGroups: [],
  typeFilterCategories: [],
  typeFilterExtensions: [],
  typeFilterMenuOpen: false,
  currentEntries: [],
  categoryVersion: 0,
})

export const viewState = reactive<ViewState>(initial())

export const isViewMode = (v: unknown): v is ViewMode => (VIEW_MODES as readonly unknown[]).includes(v)
const isSortColumn = (v: unknown): v is SortColumn => (SORT_COLUMNS as readonly unknown[]).includes(v)
const isGroupBy = (v: unknown): v is GroupBy => (GROUP_FIELDS as readonly unknown[]).includes(v)
const asDirection = (v: unknown): Direction => (v === 'desc' ? 'desc' : 'asc')
export const isIconMode = (m: ViewMode) => m.startsWith('icons')

export const iconSizeOf = (mode: ViewMode = viewState.viewMode, override = viewState.iconSizeOverride) => override ?? MODE_ICON_SIZE[mode]

export const effectiveColumns = (): Column[] => viewState.visibleColumns ?? [...COLUMNS]

export function columnGridPosition(column: Column): number {
  return effectiveColumns().indexOf(column) + 2
}

export function detailsGridTemplate(widths: Record<Column, number> | null, fallback: Record<Column, number> = DEFAULT_COLUMN_WIDTHS): string {
  const source = widths ?? fallback
  // The name column gives way first in a narrow pane, so the type, size and date columns stay in view.
  const track = (c: Column) => {
    const px = `${Math.max(MIN_COLUMN_WIDTH, Math.round(source[c] ?? DEFAULT_COLUMN_WIDTHS[c]))}px`
    return c === 'name' ? `minmax(${MIN_COLUMN_WIDTH}px, ${px})` : px
  }
  return ['2rem', ...effectiveColumns().map(track)].join(' ')
}

async function saveSettings(patch: Record<string, unknown>): Promise<void> {
  await saveSettingsPatch(patch)
}

export function setViewMode(mode: ViewMode): Promise<void> {
  viewState.viewMode = mode
  return saveSettings({ 'core.navigatorViewMode': mode })
}

export function setSortColumn(column: SortColumn): Promise<void> | void {
  if (viewState.sortColumn === column) return
  viewState.sortColumn = column
  dropSortCache()
  return saveSettings({ 'core.navigatorSortColumn': column })
}

export function setSortDirection(direction: Direction): Promise<void> | void {
  if (viewState.sortDirection === direction) return
  viewState.sortDirection = direction
  dropSortCache()
  return saveSettings({ 'core.navigatorSortDirection': direction })
}

export function toggleSortByColumn(column: SortColumn): Promise<void> {
  if (viewState.sortColumn === column) viewState.sortDirection = viewState.sortDirection === 'asc' ? 'desc' : 'asc'
  else {
    viewState.sortColumn = column
    viewState.sortDirection = 'asc'
  }
  dropSortCache()
  return saveSettings({ 'core.navigatorSortColumn': viewState.sortColumn, 'core.navigatorSortDirection': viewState.sortDirection })
}

export const defaultGroupDirection = (field: GroupBy): Direction => (field === 'size' || field === 'modified' ? 'desc' : 'asc')

export function setGroupBy(field: GroupBy): Promise<void> {
  viewState.groupBy = field
  viewState.groupDirection = defaultGroupDirection(field)
  viewState.collapsedGroups = []
  return saveSettings({ 'core.navigatorGroupBy': field, 'core.navigatorGroupDirection': viewState.groupDirection })
}

export function setGroupDirection(direction: Direction): Promise<void> {
  viewState.groupDirection = direction
  return saveSettings({ 'core.navigatorGroupDirection': direction })
}

export function toggleGroupCollapsed(key: string): void {
  const i = viewState.collapsedGroups.indexOf(key)
  viewState.collapsedGroups = i >= 0 ? viewState.collapsedGroups.filter((k) => k !== key) : [...viewState.collapsedGroups, key]
}

const ZOOM_ORDER: ViewMode[] = ['iconsSmall', 'iconsMedium', 'iconsLarge', 'iconsExtraLarge']

export function zoomStep(mode: ViewMode, step: number): ViewMode {
  const i = ZOOM_ORDER.indexOf(mode)
  if (i < 0) return step > 0 ? 'iconsMedium' : 'iconsSmall'
  return ZOOM_ORDER[Math.min(ZOOM_ORDER.length - 1, Math.max(0, i + (step > 0 ? 1 : -1)))]
}

export function resizeColumn(widths: Record<Column, number>, column: Column, delta: number): Record<Column, number> {
  return { ...widths, [column]: Math.max(MIN_COLUMN_WIDTH, Math.round((widths[column] ?? DEFAULT_COLUMN_WIDTHS[column]) + delta)) }
}

export function toggleColumn(column: Column): void {
  const current = effectiveColumns()
  const next = current.includes(column) ? current.filter((c) => c !== column) : COLUMNS.filter((c) => c === column || current.includes(c))
  viewState.visibleColumns = next.includes('name') ? next : null
}

function setFilter(categories: readonly string[], extensions: readonly string[]): void {
  const f = normalizeTypeFilter(categories, extensions)
  viewState.typeFilterCategories = f.categories
  viewState.typeFilterExtensions = f.extensions
}

export function toggleTypeCategory(category: FilterCategory): void {
  const cats = viewState.typeFilterCategories.includes(category)
    ? viewState.typeFilterCategories.filter((c) => c !== category)
    : [...viewState.typeFilterCategories, category]
  setFilter(cats, viewState.typeFilterExtensions)
}

export function toggleTypeExtension(extension: string, categoryOf: (ext: string) => FilterCategory): void {
  const ext = extension.trim().toLowerCase()
  if (!ext) return
  if (viewState.typeFilterExtensions.includes(ext)) {
    setFilter(
      viewState.typeFilterCategories,
      viewState.typeFilterExtensions.filter((x) => x !== ext),
    )
    return
  }
  const cat = categoryOf(ext)
  const cats = viewState.typeFilterCategories.includes(cat) ? viewState.typeFilterCategories : [...viewState.typeFilterCategories, cat]
  setFilter(cats, [...viewState.typeFilterExtensions, ext])
}

export function clearTypeFilter(): void {
  viewState.typeFilterCategories = []
  viewState.typeFilterExtensions = []
}

export function setTypeFilter(categories: readonly string[], extensions: readonly string[]): void {
  setFilter(categories, extensions)
}

// Reads the list's settings (at start and whenever the settings are applied).
export function loadViewSettings(values: Record<string, unknown> | null): void {
  if (!values) {
    viewState.viewMode = 'details'
    viewState.groupBy = 'none'
    viewState.groupDirection = 'asc'
    return
  }
  viewState.viewMode = isViewMode(values['core.navigatorViewMode']) ? values['core.navigatorViewMode'] : 'details'
  viewState.groupBy = isGroupBy(values['core.navigatorGroupBy']) ? values['core.navigatorGroupBy'] : 'none'
  viewState.groupDirection = asDirection(values['core.navigatorGroupDirection'])
  const column = isSortColumn(values['core.navigatorSortColumn']) ? values['core.navigatorSortColumn'] : 'name'
  const direction = asDirection(values['core.navigatorSortDirection'])
  if (column !== viewState.sortColumn || direction !== viewState.sortDirection) dropSortCache()
  viewState.sortColumn = column
  viewState.sortDirection = direction
  applyCategoryOverrides(values['core.typeCategoryExtensions'])
  viewState.categoryVersion++
}

export function sanitizeFolderView(raw: unknown): FolderView {
  const out: FolderView = {}
  if (!raw || typeof raw !== 'object') return out
  const v = raw as Record<string, unknown>
  if (isViewMode(v.viewMode)) out.viewMode = v.viewMode
  if (isSortColumn(v.sortColumn)) out.sortColumn = v.sortColumn
  if (isGroupBy(v.groupBy)) out.groupBy = v.groupBy
  if (v.sortDirection === 'asc' || v.sortDirection === 'desc') out.sortDirection = v.sortDirection
  if (v.groupDirection === 'asc' || v.groupDirection === 'desc') out.groupDirection = v.groupDirection
  if (Array.isArray(v.filterCategories) || Array.isArray(v.filterExtensions)) {
    const cats = Array.isArray(v.filterCategories) ? v.filterCategories.map(String) : []
    out.filterCategories = FILTER_CATEGORIES.filter((c) => cats.includes(c))
    const exts: string[] = []
    for (const x of Array.isArray(v.filterExtensions) ? v.filterExtensions : []) {
      const e = String(x).trim().toLowerCase()
      if (e && !exts.includes(e)) exts.push(e)
    }
    out.filterExtensions = exts
  }
  if (typeof v.iconSize === 'number' && Number.isFinite(v.iconSize)) out.iconSize = Math.min(512, Math.max(16, Math.round(v.iconSize)))
  if (Array.isArray(v.columns)) {
    const cols = COLUMNS.filter((c) => (v.columns as unknown[]).includes(c))
    if (cols.length && cols.includes('name')) out.columns = cols
  }
  if (v.columnWidths && typeof v.columnWidths === 'object') {
    const widths: Record<string, number> = {}
    for (const c of COLUMNS) {
      const w = (v.columnWidths as Record<string, unknown>)[c]
      if (typeof w === 'number' && Number.isFinite(w)) widths[c] = Math.min(2000, Math.max(24, Math.round(w)))
    }
    if (Object.keys(widths).length) out.columnWidths = widths
  }
  return out
}

function globalView(values: Record<string, unknown> | null) {
  const s = sanitizeFolderView({
    viewMode: values?.['core.navigatorViewMode'],
    sortColumn: values?.['core.navigatorSortColumn'],
    sortDirection: values?.['core.navigatorSortDirection'],
    groupBy: values?.['core.navigatorGroupBy'],
    groupDirection: values?.['core.navigatorGroupDirection'],
  })
  return {
    viewMode: (s.viewMode ?? 'details') as ViewMode,
    sortColumn: (s.sortColumn ?? 'name') as SortColumn,
    sortDirection: (s.sortDirection ?? 'asc') as Direction,
    groupBy: (s.groupBy ?? 'none') as GroupBy,
    groupDirection: (s.groupDirection ?? 'asc') as Direction,
  }
}

export type FolderViewSource = 'memory' | 'system' | 'default'
export const lastAppliedView = reactive<{ path: string; source: FolderViewSource | null }>({ path: '', source: null })

function setSortAndGroup(mode: ViewMode, sortColumn: SortColumn, sortDirection: Direction, groupBy: GroupBy, groupDirection: Direction) {
  if (sortColumn !== viewState.sortColumn || sortDirection !== viewState.sortDirection) dropSortCache()
  viewState.viewMode = mode
  viewState.sortColumn = sortColumn
  viewState.sortDirection = sortDirection
  if (groupBy !== viewState.groupBy) viewState.collapsedGroups = []
  viewState.groupBy = groupBy
  viewState.groupDirection = groupDirection
}

// The parts of the view a user changes from the toolbar, the header or the menus.
const chosenView = () => [viewState.viewMode, viewState.sortColumn, viewState.sortDirection, viewState.groupBy, viewState.groupDirection].join('|')

export async function applyFolderView(path: string, stillCurrent: () => boolean = () => true): Promise<void> {
  const values = getCachedSettingsValues()
  const memoryOn = values?.['power.perPathOverridesEnabled'] === true
  const systemOn = values?.['power.navigatorLoadSystemView'] === true
  if (!memoryOn && !systemOn) return
  // The rows are on screen while the folder's view is read: a choice the user makes meanwhile wins.
  const before = chosenView()
  let remembered: FolderView | null = null
  let system: FolderView | null = null
  if (memoryOn) {
    const r = await folderViewLoad(path)
    remembered = r.ok && r.value ? sanitizeFolderView(r.value) : null
  }
  if (systemOn && !remembered) {
    const r = await folderViewReadSystem(path)
    system = r.ok && r.value ? sanitizeFolderView(r.value) : null
  }
  if (!stillCurrent() || chosenView() !== before) return
  const base = globalView(values)
  const chosen = remembered ?? system
  const source: FolderViewSource = remembered ? 'memory' : system ? 'system' : 'default'
  setSortAndGroup(
    (chosen?.viewMode as ViewMode) ?? base.viewMode,
    (chosen?.sortColumn as SortColumn) ?? base.sortColumn,
    (chosen?.sortDirection as Direction) ?? base.sortDirection,
    (chosen?.groupBy as GroupBy) ?? base.groupBy,
    (chosen?.groupDirection as Direction) ?? base.groupDirection,
  )
  viewState.iconSizeOverride = chosen?.iconSize ?? null
  viewState.visibleColumns = (chosen?.columns as Column[] | undefined) ?? null
  const widths = chosen?.columnWidths
  if (widths && Object.keys(widths).length) {
    const merged = { ...DEFAULT_COLUMN_WIDTHS }
    for (const c of COLUMNS) if (typeof widths[c] === 'number') merged[c] = Math.max(MIN_COLUMN_WIDTH, widths[c])
    viewState.columnWidths = merged
  } else viewState.columnWidths = null
  const filterFrom = chosen && (chosen.filterCategories || chosen.filterExtensions) ? chosen : null
  if (filterFrom) setFilter(filterFrom.filterCategories ?? [], filterFrom.filterExtensions ?? [])
  lastAppliedView.path = path
  lastAppliedView.source = source
}

export function currentFolderView(): FolderView {
  const view: FolderView = {
    viewMode: viewState.viewMode,
    sortColumn: viewState.sortColumn,
    sortDirection: viewState.sortDirection,
    groupBy: viewState.groupBy,
    groupDirection: viewState.groupDirection,
    filterCategories: [...viewState.typeFilterCategories],
    filterExtensions: [...viewState.typeFilterExtensions],
  }
  if (viewState.iconSizeOverride != null) view.iconSize = viewState.iconSizeOverride
  if (viewState.visibleColumns) view.columns = [...viewState.visibleColumns]
  if (viewState.columnWidths) view.columnWidths = { ...viewState.columnWidths }
  return view
}

export async function saveFolderView(path: string, doneMessage?: string): Promise<boolean> {
  const r = await folderViewSave(path, currentFolderView())
  if (!r.ok) {
    showErrorToast(sayBackend(r.error))
    return false
  }
  if (doneMessage) showSuccessToast(doneMessage)
  return true
}

export async function resetFolderView(path: string, doneMessage?: string): Promise<string | null> {
  const base = globalView(getCachedSettingsValues())
  setSortAndGroup(base.viewMode, base.sortColumn, base.sortDirection, 'none', 'asc')
  viewState.iconSizeOverride = null
  viewState.visibleColumns = null
  viewState.columnWidths = null
  clearTypeFilter()
  const r = await folderViewSave(path, { groupBy: 'none', groupDirection: 'asc', filterCategories: [], filterExtensions: [] })
  if (!r.ok) return r.error
  if (doneMessage) showSuccessToast(doneMessage)
  return null
}

export async function forgetFolderView(path: string): Promise<void> {
  await folderViewClear(path)
  await applyFolderView(path)
}

export const forgetAllFolderViews = () => folderViewClear(null)

export async function countFolderViews(): Promise<number> {
  const r = await folderViewCount()
  return r.ok && typeof r.value === 'number' ? r.value : 0
}

export function resetViewStateForTests(): void {
  Object.assign(viewState, initial())
  dropSortCache()
  applyCategoryOverrides(null)
}
