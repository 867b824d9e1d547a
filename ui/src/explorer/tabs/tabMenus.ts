// The tab strip's context menu and its work-group submenu.
import { reactive } from 'vue'

export const tabMenu = reactive({ open: false, index: -1, x: 0, y: 0, width: 220, sendOpen: false })

export function closeTabMenus(): void {
  tabMenu.open = false
  tabMenu.sendOpen = false
}

export const tabMenusOpen = () => tabMenu.open
