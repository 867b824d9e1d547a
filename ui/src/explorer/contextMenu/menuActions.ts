// What the explorer's context menu does with its entry, one action per menu id, grouped by what it
// touches: opening the entry, the clipboard, the files themselves, and the collections it can join
// (favorites, work groups, skills). The menu has closed when an action runs; failures are told through
// `notify`.
import { sayAiError, SKILL_ERRORS } from '../../ai/aiModel'
import { aiSkillsImport } from '../../ipc/ai'
import { sayBackend, sayTerminalReason } from '../../ipc/backendText'
import { favoritesToggle } from '../../ipc/favorites'
import { archiveCompressZip, archiveExtractZip, type NewFileTemplate } from '../../ipc/fileOps'
import { ideOpenPath, openNativeOpenWithDialog, openPathDefault } from '../../ipc/openWith'
import { openInTerminal, shellInvokeContextMenuItem } from '../../ipc/shell'
import { workGroupsAddMember } from '../../ipc/workGroups'
import { isMacPlatform } from '../../platform/platformCapabilities'
import { setClipboard } from '../../taskCenter/fileOpsClient'
import { pathKey, samePath } from '../../taskCenter/paths'
import { copyPathCommand, copyToClipboard, createItem, deleteItems, pasteIntoFolder, type Notify } from '../commands/fileCommands'
import { deleteFromRecycleBin, restoreFromRecycleBin } from '../commands/recycleCommands'
import { openInSecondPane, primaryPaneState } from '../locations'
import { applyOpenState, groupDisplayName, liveOpenState, loadWorkGroups, openNewTab, rememberDocument } from '../tabs'
import type { MenuEntry } from './menuModel'

export interface MenuActionHost {
  t: (key: string, values?: Record<string, unknown>) => string
  notify: Notify
  // The paths an action takes (the selection when the entry is part of it) and the selection itself.
  targets: () => string[]
  selected: () => string[]
  // The folder that pasting and new items go to ('' when there is none).
  baseFolder: () => string
  // Whether the entry is the folder a pane's background shows.
  isBackground: () => boolean
  orderedPaths: () => string[] | undefined
  templates: () => readonly NewFileTemplate[]
  // The favorites' keys after a change, for the menu's star.
  favoritesRead: (keys: string[]) => void
  favoritesChanged: () => void
  listingChanged: () => void
  openProperties: (path: string) => void
  requestRename: (path: string) => void
}

type Action = (entry: MenuEntry) => Promise<void> | void
type Result = { ok: boolean; error?: string; value?: { success?: boolean; error?: string | null } | null }

export function createMenuActions(host: MenuActionHost): (id: string, entry: MenuEntry) => Promise<void> {
  const { t, notify } = host

  const openFailure = (r: Result) => {
    if (!r.ok) notify(sayBackend(r.error, 'fileOps', 'contextMenu.opFailed'), 'error')
    else if (r.value && r.value.success === false && r.value.error) notify(sayBackend(r.value.error, 'fileOps', 'contextMenu.opFailed'), 'error')
  }
  // No terminal at all, or the one asked for would not start: the notice says so in the user's language.
  const terminalFailure = (r: Result) => {
    const failed = !r.ok || (r.value && r.value.success === false)
    if (!failed) return
    const why = sayTerminalReason(!r.ok ? r.error : r.value?.error)
    const reason = why.text || t('contextMenu.opFailed')
    notify({ text: t('fileOps.openInTerminalFailed', { reason }), details: why.details }, 'error')
  }

  const opening: [string, Action][] = [
    [
      'openInNewTab',
      async (entry) => {
        if (entry.kind === 'dir') await openNewTab(entry.path)
      },
    ],
    [
      'openInSecondPane',
      async (entry) => {
        if (entry.kind === 'dir') await openInSecondPane(entry.path)
      },
    ],
    ['openWithSystemDefault', async (entry) => openFailure(await openPathDefault(entry.path))],
    ['openWithNative', async (entry) => openFailure(await openNativeOpenWithDialog(entry.path))],
    ['openInTerminal', async (entry) => terminalFailure(await openInTerminal(entry.path, null, false))],
  ]

  const clipboard: [string, Action][] = [
    ['copy', () => copyToClipboard(host.targets(), 'copy', notify)],
    ['cut', () => copyToClipboard(host.targets(), 'cut', notify)],
    [
      'copyAsLink',
      async () => {
        await setClipboard(host.targets(), 'link')
        notify(t(isMacPlatform() ? 'contextMenu.copyAsLinkDoneUnix' : 'contextMenu.copyAsLinkDone'))
      },
    ],
    [
      'paste',
      async () => {
        const dir = host.baseFolder()
        if (!dir) return notify(t('contextMenu.pasteNoFolder'))
        await pasteIntoFolder(dir, notify)
        host.listingChanged()
      },
    ],
    ['copyPath', (entry) => copyPathCommand(entry.path, notify, 'contextMenu.copiedPath')],
  ]

  async function newItem(kind: 'folder' | 'file', defaultName?: string): Promise<void> {
    const dir = host.baseFolder()
    if (!dir) return notify(t('contextMenu.pasteNoFolder'))
    const made = await createItem(kind, dir, { notify, defaultName })
    if (made) host.listingChanged()
  }

  async function archive(id: 'compressZip' | 'extractZip', entry: MenuEntry): Promise<void> {
    const r = id === 'compressZip' ? await archiveCompressZip(host.targets(), null) : await archiveExtractZip(entry.path, null)
    // A failed archive may have written part of its output: the folder is read again in every case.
    host.listingChanged()
    if (!r.ok) return notify(sayBackend(r.error, 'fileOps', 'contextMenu.opFailed'))
    if (!r.value?.ok) return notify(sayBackend(r.value?.message, 'fileOps', 'contextMenu.opFailed'))
    notify(t(id === 'compressZip' ? 'contextMenu.compressed' : 'contextMenu.extracted', { path: r.value.outputPath ?? '' }))
  }

  const files: [string, Action][] = [
    ['restore', () => restoreFromRecycleBin(host.targets(), notify)],
    ['recycleDelete', () => deleteFromRecycleBin(host.targets(), notify)],
    ['rename', (entry) => host.requestRename(entry.path)],
    ['compressZip', (entry) => archive('compressZip', entry)],
    ['extractZip', (entry) => archive('extractZip', entry)],
    ['properties', (entry) => host.openProperties(entry.path)],
    [
      'delete',
      async (entry) => {
        if (host.isBackground()) await deleteItems([entry.path], { currentFolder: true, notify })
        else await deleteItems(host.targets(), { orderedPaths: host.orderedPaths(), notify })
        host.listingChanged()
      },
    ],
    ['newFolder', () => newItem('folder')],
    ['newFile', () => newItem('file')],
    ['newFileCustom', () => newItem('file')],
  ]

  // The folders a work-group action adds: the selected folders when the entry is a selected folder among
  // several, else the entry when it is a folder.
  function workGroupFolders(entry: MenuEntry): string[] {
    if (entry.kind !== 'dir') return []
    const chosen = host.selected()
    if (chosen.length > 1 && chosen.some((p) => samePath(p, entry.path))) {
      const rows = (primaryPaneState.listing?.entries ?? []).filter((e) => e.kind === 'dir' && chosen.some((p) => samePath(p, e.path)))
      return rows.length ? rows.map((e) => e.path) : [entry.path]
    }
    return [entry.path]
  }

  async function addToWorkGroup(groupId: string, entry: MenuEntry): Promise<void> {
    if (groupId === 'empty') return
    const folders = workGroupFolders(entry)
    if (!folders.length) return
    const doc = await loadWorkGroups(true)
    const group = doc?.workGroups.find((g) => g.id === groupId)
    if (!doc || !group) return notify(t('contextMenu.opFailed'))
    const active = doc.activeWorkGroupId === group.id
    let live = active ? liveOpenState() : group.openState
    for (const folder of folders) {
      const r = await workGroupsAddMember(group.id, folder, live)
      if (!r.ok) return notify(sayBackend(r.error, 'generic', 'contextMenu.opFailed'))
      const [document, state] = r.value
      rememberDocument(document)
      live = state ?? live
    }
    if (active && live) await applyOpenState(group.id, live, false)
    const groupName = groupDisplayName(group, t('workGroups.defaultName'))
    notify(t('contextMenu.addedToWorkGroup', { count: folders.length, name: groupName }), 'info', [groupName])
  }

  async function addAsSkill(path: string, name: string): Promise<void> {
    const r = await aiSkillsImport(path, null)
    const added = r.ok ? (r.value[1]?.name ?? name) : name
    if (r.ok) return notify(t('contextMenu.addedAsSkill', { name: added }), 'info', [added])
    if (r.error.includes('AI_SKILL_EXISTS')) return notify(t('contextMenu.addAsSkillExists', { name }), 'info', [name])
    notify(sayAiError(r.error, SKILL_ERRORS, t))
  }

  const collections: [string, Action][] = [
    [
      'toggleFavorite',
      async (entry) => {
        const r = await favoritesToggle(entry.path, entry.kind === 'dir')
        if (!r.ok) return notify(sayBackend(r.error, 'generic', 'contextMenu.opFailed'))
        const answer = r.value as { document?: { favorites?: { path: string }[] }; added?: boolean }
        host.favoritesRead((answer?.document?.favorites ?? []).map((f) => pathKey(String(f.path))))
        notify(t(answer?.added ? 'contextMenu.favoriteAdded' : 'contextMenu.favoriteRemoved'))
        host.favoritesChanged()
      },
    ],
    ['addAsSkill', (entry) => addAsSkill(entry.path, entry.name)],
  ]

  const byId = new Map<string, Action>([...opening, ...clipboard, ...files, ...collections])

  // The ids that carry a value after their prefix: a template's extension, a group, an app, an editor, a
  // terminal (":admin" at its end for an elevated one).
  const byPrefix: [string, (rest: string, entry: MenuEntry) => Promise<void> | void][] = [
    [
      'newFileTemplate:',
      (ext) => {
        const tpl = host.templates().find((x) => x.extension === ext)
        return newItem('file', tpl?.defaultName ?? `${t('contextMenu.newFileOfType', { ext })}.${ext}`)
      },
    ],
    ['addToWorkGroup:', (groupId, entry) => addToWorkGroup(groupId, entry)],
    ['openWithApp:', async (verb, entry) => openFailure(await shellInvokeContextMenuItem(entry.path, 0, verb))],
    ['openWithIde:', async (ide, entry) => openFailure(await ideOpenPath(ide, entry.path))],
    [
      'terminal:',
      async (rest, entry) => {
        const elevated = rest.endsWith(':admin')
        terminalFailure(await openInTerminal(entry.path, elevated ? rest.slice(0, -':admin'.length) : rest, elevated))
      },
    ],
  ]

  return async (id, entry) => {
    const action = byId.get(id)
    if (action) return void (await action(entry))
    const prefixed = byPrefix.find(([prefix]) => id.startsWith(prefix))
    if (prefixed) await prefixed[1](id.slice(prefixed[0].length), entry)
  }
}
