// The crumb siblings menu: under the chevron of a segment, the folders beside the next segment (for the
// root: home, the drives, recent visits and favorites).
import { navigatorList } from '../../ipc/navigator'
import { getCachedSettingsValues } from '../../stores/settingsCache'
import { favoritesState, loadFavorites } from '../guide/favoritesStore'
import { favoritePaths, lastSegment } from '../guide/guideModel'
import { homeLocation, joinLocation, loadDrives, quickAccess, showHiddenState } from '../locations'
import type { BreadcrumbSegment } from './breadcrumbs'
import { closeAllNavigatorMenus, closeCrumbMenu, toolbarMenus } from './menus'

type Translate = (key: string) => string

export async function toggleCrumbSiblings(segments: BreadcrumbSegment[], index: number, anchor: DOMRect, t: Translate): Promise<void> {
  if (toolbarMenus.crumb.index === index) {
    closeCrumbMenu()
    return
  }
  closeAllNavigatorMenus()
  const width = Math.min(288, window.innerWidth * 0.7)
  const crumb = toolbarMenus.crumb
  crumb.index = index
  crumb.width = width
  crumb.top = anchor.bottom + 4
  crumb.left = Math.max(8, Math.min(anchor.left, window.innerWidth - width - 8))
  crumb.activePath = segments[index + 1]?.path ?? ''
  crumb.error = ''
  crumb.entries = []
  const segment = segments[index]
  if (segment.kind === 'root') {
    const configured = getCachedSettingsValues()?.['core.defaultLocation']
    const home = typeof configured === 'string' && configured.trim() ? configured.trim() : await homeLocation()
    const drives = await loadDrives()
    await loadFavorites()
    if (crumb.index !== index) return
    crumb.entries = [
      { name: t('chrome.home'), path: home },
      ...drives.filter((d) => d.letter).map((d) => ({ name: `Local Disk (${d.letter}:)`, path: d.path })),
      ...drives.filter((d) => !d.letter && d.path).map((d) => ({ name: d.label || d.path, path: d.path })),
      ...quickAccess.value.map((v) => ({ name: `${t('quickAccess.label')}: ${lastSegment(v.path)}`, path: v.path })),
      ...favoritePaths(favoritesState.document).map((path) => ({ name: `${t('favorites.label')}: ${lastSegment(path)}`, path })),
    ]
    return
  }
  crumb.loading = true
  const r = await navigatorList(segment.path, showHiddenState.value)
  if (crumb.index !== index) return
  crumb.loading = false
  if (!r.ok) crumb.error = r.error
  else
    crumb.entries = (r.value.entries ?? []).filter((e) => e.kind === 'dir').map((e) => ({ name: e.name, path: e.path || joinLocation(segment.path, e.name) }))
}
