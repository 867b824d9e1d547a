// The items of the explorer's context menu for one entry, built from what the menu has loaded.
import type { IdeApp, TerminalApp } from '../../ipc/shell'
import type { NewFileTemplate } from '../../ipc/fileOps'

export interface MenuItem {
  id: string
  labelKey: string
  enabled: boolean
  icon?: string
  separatorBefore?: boolean
  danger?: boolean
  children?: MenuItem[]
  shellCascade?: boolean
  rawLabel?: string
  labelParams?: Record<string, string>
  ideId?: string
  terminalId?: string
  elevated?: boolean
}

export interface MenuEntry {
  path: string
  name: string
  kind: 'dir' | 'file' | string
}

export interface MenuInput {
  entry: MenuEntry
  isFavorite: boolean
  templates: NewFileTemplate[]
  workGroups: { id: string; name: string }[]
  ides: IdeApp[]
  terminals: TerminalApp[]
  nativeContextMenu: boolean
  nativeOpenWithDialog: boolean
  // The applications the desktop registers for a file's type, the default first.
  apps?: RegisteredApp[]
  // The menu of a pane's background: the entry is the folder the pane shows.
  background?: boolean
  // The entry is a row of the Recycle Bin location: it can be restored or deleted for good.
  recycleBin?: boolean
}

export interface RegisteredApp {
  id: string
  name: string
}

// The registered applications of a file, from the desktop's own menu: the children of its submenu whose
// items carry an application id.
export function registeredApps(items: readonly { verb: string | null; name: string; children: unknown }[] | null | undefined): RegisteredApp[] {
  const out: RegisteredApp[] = []
  for (const top of items ?? []) {
    if (!Array.isArray(top.children)) continue
    for (const child of top.children as { verb: string | null; name: string }[])
      if (child.verb && !out.some((a) => a.id === child.verb)) out.push({ id: child.verb, name: child.name || child.verb })
  }
  return out
}

const item = (id: string, labelKey: string, extra: Partial<MenuItem> = {}): MenuItem => ({ id, labelKey, enabled: true, ...extra })

// An IDE is offered when it is available, not switched off, allowed for the kind and matches the extension.
export function ideOffered(app: IdeApp, entry: MenuEntry): boolean {
  if (!app.available || app.enabled === false) return false
  const isDir = entry.kind === 'dir'
  if (app.foldersOnly && !isDir) return false
  const exts = (app.fileExtensions ?? []).map((e) => e.toLowerCase())
  if (!exts.length) return true
  if (isDir) return false
  if (exts.includes('*')) return true
  const dot = entry.name.lastIndexOf('.')
  return dot >= 0 && exts.includes(entry.name.slice(dot + 1).toLowerCase())
}

function openWithChildren(input: MenuInput): MenuItem[] {
  const { entry } = input
  const isDir = entry.kind === 'dir'
  const out: MenuItem[] = []
  if (isDir) out.push(item('openInNewTab', 'contextMenu.openInNewTab', { icon: 'folderOpen' }))
  else {
    out.push(item('openWithSystemDefault', 'contextMenu.openWithSystemDefault', { icon: 'document' }))
    ;(input.apps ?? []).forEach((app, i) => out.push(item(`openWithApp:${app.id}`, 'contextMenu.openWith', { rawLabel: app.name, separatorBefore: i === 0 })))
    if (input.nativeOpenWithDialog) out.push(item('openWithNative', 'contextMenu.openWithChoose', { separatorBefore: !!input.apps?.length }))
  }
  const ides = input.ides.filter((app) => ideOffered(app, entry))
  ides.forEach((app, i) => out.push(item(`openWithIde:${app.id}`, 'contextMenu.openWithIde', { ideId: app.id, separatorBefore: i === 0 && out.length > 0 })))
  if (isDir && input.nativeOpenWithDialog) out.push(item('openWithNative', 'contextMenu.openWithExplorer', { separatorBefore: out.length > 0 }))
  return out
}

function terminalChildren(terminals: TerminalApp[]): MenuItem[] {
  const available = terminals.filter((x) => x.available)
  if (!available.length) return [item('openInTerminal', 'contextMenu.openInTerminalDefault')]
  const out: MenuItem[] = []
  for (const term of available) {
    out.push(item(`terminal:${term.id}`, 'contextMenu.openInTerminalApp', { terminalId: term.id }))
    if (term.supportsElevation !== false)
      out.push(item(`terminal:${term.id}:admin`, 'contextMenu.openInTerminalAdminNamed', { terminalId: term.id, elevated: true }))
  }
  return out
}

export function buildMenuItems(input: MenuInput): MenuItem[] {
  const { entry } = input
  if (input.recycleBin)
    return [
      item('restore', 'recycleBin.restore', { icon: 'refresh' }),
      item('recycleDelete', 'recycleBin.deletePermanently', { danger: true, separatorBefore: true, icon: 'close' }),
    ]
  const isDir = entry.kind === 'dir'
  const out: MenuItem[] = []
  const openWith = openWithChildren(input)
  out.push(item('openWith', 'contextMenu.openWith', { enabled: openWith.length > 0, children: openWith, icon: 'folderOpen' }))
  if (isDir) out.push(item('openInSecondPane', 'contextMenu.openInSecondPane', { icon: 'viewAll' }))
  out.push(item('openInTerminal', 'contextMenu.openInTerminal', { children: terminalChildren(input.terminals), icon: 'commands' }))
  out.push(item('toggleFavorite', input.isFavorite ? 'contextMenu.removeFavorite' : 'contextMenu.addFavorite', { icon: 'star' }))
  if (isDir) {
    const groups = input.workGroups.map((g) => item(`addToWorkGroup:${g.id}`, 'contextMenu.addToWorkGroup', { rawLabel: g.name }))
    const children = groups.length ? groups : [item('addToWorkGroup:empty', 'contextMenu.addToWorkGroupEmpty', { enabled: false })]
    out.push(item('addToWorkGroup', 'contextMenu.addToWorkGroup', { enabled: groups.length > 0, children, icon: 'board' }))
    out.push(item('addAsSkill', 'contextMenu.addAsSkill', { icon: 'puzzle' }))
  }
  if (input.nativeContextMenu) out.push(item('systemMenu', 'contextMenu.systemMenu', { shellCascade: true, icon: 'settings' }))
  out.push(item('newFolder', 'contextMenu.newFolder', { separatorBefore: true, icon: 'folder' }))
  if (input.templates.length) {
    const children = input.templates.map((tpl) => item(`newFileTemplate:${tpl.extension}`, 'contextMenu.newFile', { rawLabel: tpl.label }))
    children.push(item('newFileCustom', 'contextMenu.newFileCustom', { separatorBefore: true }))
    out.push(item('newFile', 'contextMenu.newFile', { children, icon: 'document' }))
  } else out.push(item('newFile', 'contextMenu.newFile', { icon: 'document' }))
  out.push(item('compressZip', 'contextMenu.compressZip', { separatorBefore: true }))
  out.push(item('extractZip', 'contextMenu.extractZip', { enabled: !isDir && entry.name.toLowerCase().endsWith('.zip') }))
  out.push(item('copyAsLink', 'contextMenu.copyAsLink', { icon: 'link' }))
  out.push(item('properties', 'contextMenu.properties', { icon: 'settings' }))
  // On the background the entry is the folder the user stands in: Delete says so by name.
  if (input.background)
    out.push(item('delete', 'contextMenu.deleteCurrentFolder', { danger: true, separatorBefore: true, icon: 'close', labelParams: { name: entry.name } }))
  else out.push(item('delete', 'contextMenu.delete', { danger: true, separatorBefore: true, icon: 'close' }))
  return out
}

// The action's targets: the whole selection when the entry is one of several selected paths, else the entry.
export function actionTargets(entryPath: string, selected: string[], same: (a: string, b: string) => boolean): string[] {
  if (selected.length > 1 && selected.some((p) => same(p, entryPath))) return [...selected]
  return [entryPath]
}

export function favoriteKey(path: string): string {
  return path.trim().replace(/\//g, '\\').toLowerCase()
}
