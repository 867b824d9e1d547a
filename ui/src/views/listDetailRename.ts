// The two rename fields of a list/detail page (work groups, projects): the detail's title and the name of
// one list item. Opening one closes the other and the page's menu, a press outside the open field ends it
// unsaved, and finishing it hands a new name (trimmed, not empty, not the item's name as `nameOf` gives
// it) to the page's `save`.
import { reactive, ref } from 'vue'
import { contains, focusAndSelect, listItemElement } from './listDetailPage'

// What the page's ListDetailTitle exposes.
interface TitleBar {
  root: HTMLElement | null
  input: HTMLInputElement | null
}

export interface RenameTarget {
  // The item's name, or null when there is no such item.
  nameOf: (id: string) => string | null
  save: (id: string, name: string) => Promise<void>
}

export function useListDetailRename(closeMenus: () => void, target: RenameTarget) {
  const titleRename = reactive({ active: false, text: '' })
  const listRename = reactive({ id: '', text: '' })
  const titleBar = ref<TitleBar | null>(null)

  async function commit(id: string, text: string): Promise<void> {
    const current = target.nameOf(id)
    const name = text.trim()
    if (current === null || !name || name === current) return
    await target.save(id, name)
  }

  async function startTitleRename(name: string): Promise<void> {
    closeMenus()
    listRename.id = ''
    titleRename.active = true
    titleRename.text = name
    await focusAndSelect(() => titleBar.value?.input)
  }

  async function startListRename(id: string, name: string): Promise<void> {
    closeMenus()
    titleRename.active = false
    listRename.id = id
    listRename.text = name
    await focusAndSelect(() => listItemElement(id)?.querySelector('input'))
  }

  // `id` is the item the detail shows.
  async function finishTitleRename(id: string | null | undefined): Promise<void> {
    const text = titleRename.text
    titleRename.active = false
    if (id) await commit(id, text)
  }

  async function finishListRename(): Promise<void> {
    const { id, text } = listRename
    listRename.id = ''
    if (id) await commit(id, text)
  }

  function endRenames(): void {
    titleRename.active = false
    listRename.id = ''
  }

  // For the page menus' outside-press rule.
  function endRenameOutside(target: Node | null): void {
    if (titleRename.active && !contains(titleBar.value?.root, target)) titleRename.active = false
    if (listRename.id && !contains(listItemElement(listRename.id), target)) listRename.id = ''
  }

  return { titleRename, listRename, titleBar, startTitleRename, startListRename, finishTitleRename, finishListRename, endRenames, endRenameOutside }
}
