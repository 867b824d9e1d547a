// Which toolbar menu is open (at most one), the crumb siblings menu, and closing them: a pointer press
// outside a menu closes it, Escape closes all of them.
import { reactive } from 'vue'
import { closeTabMenus, tabMenusOpen } from '../tabs/tabMenus'

export type ToolbarMenu = 'work-group' | 'places' | 'sort' | 'group' | 'view-mode' | 'type-filter' | 'drill'

export const MENU_ELEMENT_IDS: Record<ToolbarMenu, string> = {
  'work-group': 'navigator-work-group-menu',
  places: 'navigator-places-menu',
  sort: 'navigator-sort-menu',
  group: 'navigator-group-menu',
  'view-mode': 'navigator-view-mode-menu',
  'type-filter': 'navigator-type-filter-menu',
  drill: 'navigator-drill-menu',
}

export interface CrumbEntry {
  name: string
  path: string
}

export const toolbarMenus = reactive({
  open: null as ToolbarMenu | null,
  crumb: {
    index: -1,
    entries: [] as CrumbEntry[],
    loading: false,
    error: '',
    activePath: '',
    left: 0,
    top: 0,
    width: 288,
  },
})

export function toggleMenu(menu: ToolbarMenu): boolean {
  const opening = toolbarMenus.open !== menu
  closeAllNavigatorMenus()
  if (opening) toolbarMenus.open = menu
  return opening
}

export function closeCrumbMenu(): void {
  toolbarMenus.crumb.index = -1
  toolbarMenus.crumb.entries = []
  toolbarMenus.crumb.loading = false
  toolbarMenus.crumb.error = ''
}

export function closeAllNavigatorMenus(): void {
  toolbarMenus.open = null
  closeCrumbMenu()
  closeTabMenus()
}

export const anyNavigatorMenuOpen = () => toolbarMenus.open !== null || toolbarMenus.crumb.index >= 0 || tabMenusOpen()

// Capturing pointer press: every open menu whose element does not contain the press closes.
export function closeMenusOutside(target: EventTarget | null): void {
  const node = target instanceof Node ? target : null
  const inside = (id: string) => {
    const el = document.getElementById(id)
    return !!(el && node && el.contains(node))
  }
  if (toolbarMenus.open && !inside(MENU_ELEMENT_IDS[toolbarMenus.open])) toolbarMenus.open = null
  if (toolbarMenus.crumb.index >= 0 && !inside('navigator-crumb-menu') && !inside('navigator-crumb-siblings')) closeCrumbMenu()
  if (tabMenusOpen() && !inside('navigator-tab-context-menu') && !inside('navigator-tab-send-submenu')) closeTabMenus()
}
