// What several parts of the navigator toolbar read: the primary location, whether it is a real folder,
// which menu is open, and saving the folder's view from the end of a view menu.
import { computed } from 'vue'
import { isProviderLocation, isVirtualLocation, primaryPaneState } from '../locations'
import { saveFolderView } from '../viewState'
import { closeAllNavigatorMenus, toolbarMenus, type ToolbarMenu } from './menus'

export const toolbarLocation = computed(() => primaryPaneState.location)

export const isRealFolder = computed(() => {
  const l = toolbarLocation.value
  return !!l && !isVirtualLocation(l) && !isProviderLocation(l)
})

export const isMenuOpen = (menu: ToolbarMenu) => toolbarMenus.open === menu

export async function saveCurrentFolderView(doneText: string): Promise<void> {
  const path = toolbarLocation.value
  closeAllNavigatorMenus()
  if (!isRealFolder.value) return
  await saveFolderView(path, doneText)
}
