// The explorer's file commands: clipboard, paste, new items, delete, rename (also of several items at
// once), undo and copy path. Each works on the paths it is given; the keyboard handlers take them from the
// explorer's selection and location.
import { i18n } from '../../i18n'
import { showToast, type ToastKind, type ToastMessage } from '../../components/hosts/toasts'
import { askConfirm, askText } from '../../components/hosts/dialogs'
import { askNameConflict } from '../../taskCenter/conflictDialogs'
import {
  agreeToPermanentReplace,
  batchRenameNames,
  clearClipboard,
  confirmPermanentDelete,
  confirmRecycleDelete,
  createFile,
  createFolder,
  defaultNewFileName,
  defaultNewFolderName,
  deletePaths,
  fileOpFailure,
  forgetApplyToAll,
  nameExists,
  pageClipboard,
  pasteInto,
  pathsThatCannotBeRecycled,
  recordCopy,
  recordCreate,
  recordMove,
  recordRecycleDelete,
  recordRename,
  refreshClipboard,
  renamePath,
  setClipboard,
  transferTouched,
  undoLast,
  undoRefreshFolders,
  type ClipboardMode,
  type ConfirmLabels,
  type FileOpResult,
  type Touched,
} from '../../taskCenter/fileOpsClient'
import { joinPath, lastSegment, parentDir, samePath } from '../../taskCenter/paths'
import { locationHooks, navigateTo, primaryPaneState, refreshListings, paneLayout } from '../locations'
import { nextAfterRemoval } from '../selection'
import { explorerHooks } from './explorerHooks'

const t = (key: string, params?: Record<string, unknown>) =>
  typeof params?.count === 'number' ? i18n.global.t(key, params, params.count) : i18n.global.t(key, params ?? {})

// Where a command reports: toasts for the list's own commands, the context menu's notices otherwise.
// `names`: the names the message quotes, drawn with the blanks at their ends marked.
export type Notify = (message: ToastMessage, kind?: ToastKind, names?: readonly string[]) => void
export const toastNotify: Notify = (message, kind = 'info', names) => void showToast(message, kind, { names })
// The name a failure's message quotes ("“{name}” already exists."), for its notice.
const quotedNames = (result: FileOpResult): string[] => (typeof result.errorParams?.name === 'string' ? [result.errorParams.name] : [])

const OP_FAILED = 'contextMenu.opFailed'
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e))

export interface Row {
  path: string
  name: string
  kind?: string
}
function listedRows(): Row[] {
  return (primaryPaneState.listing?.entries ?? []) as Row[]
}
const rowOf = (path: string) => listedRows().find((r) => samePath(r.path, path))

function refresh(invalidate: string[] = [], dirs: string[] = []): void {
  explorerHooks.refreshListings(invalidate, dirs)
}

const refreshTouched = (touched: Touched) => refresh(touched.entries, touched.dirs)

function revealAndSelect(paths: string[]): void {
  if (paths.length) explorerHooks.revealPaths(paths)
}

// ---- clipboard ----

export async function copyToClipboard(paths: string[], mode: ClipboardMode, notify: Notify = toastNotify): Promise<void> {
  if (!paths.length) return
  await setClipboard(paths, mode)
  notify(t(mode === 'cut' ? 'contextMenu.cutDone' : 'contextMenu.copied'), 'success')
}

// The folder a keyboard paste goes into: the drill root, the one selected folder (or the selected file's
// folder), else the current location.
export function pasteTarget(): string {
  const drill = locationHooks.drillRoot?.('primary')
  if (drill) return drill
  const selected = explorerHooks.selectedPaths()
  if (selected.length === 1) {
    const row = rowOf(selected[0])
    if (row) return row.kind === 'dir' ? row.path : parentDir(row.path) || explorerHooks.currentLocation()
  }
  return explorerHooks.currentLocation()
}

export async function pasteIntoFolder(dir: string, notify: Notify = toastNotify): Promise<string[]> {
  const mode = pageClipboard.mode
  const sources = [...pageClipboard.paths]
  const result = await pasteInto(dir)
  const touched = transferTouched(mode, sources, dir, result.paths)
  // What was transferred before a stop or a failure stays, can be undone and is shown.
  if (!result.ok && result.paths.length) {
    if (mode === 'cut') recordMove(result.paths, result.sources, result.replaced)
    else if (mode === 'copy') recordCopy(result.paths, result.replaced)
  }
  if (result.cancelled) {
    refreshTouched(touched)
    notify(t('taskCenter.cancelled', { count: result.paths.length }), 'info')
    return result.paths
  }
  if (!result.ok) {
    notify(fileOpFailure(result, t, OP_FAILED), 'error', quotedNames(result))
    refreshTouched(touched)
    return []
  }
  if (mode === 'cut') recordMove(result.paths, result.sources, result.replaced)
  else if (mode === 'copy') recordCopy(result.paths, result.replaced)
  refreshTouched(touched)
  notify(t('contextMenu.pasted', { count: result.paths.length }), 'success')
  revealAndSelect(result.paths)
  return result.paths
}

export async function pasteCommand(notify: Notify = toastNotify): Promise<void> {
  if (!explorerHooks.currentLocation()) return
  if (pageClipboard.mode !== 'link') await refreshClipboard()
  if (!pageClipboard.paths.length || !pageClipboard.mode) return
  await pasteIntoFolder(pasteTarget(), notify)
}

// ---- new items ----

export interface NewItemOptions {
  notify?: Notify
  defaultName?: string
  message?: string
}

export async function createItem(kind: 'folder' | 'file', parent: string, options: NewItemOptions = {}): Promise<string | null> {
  const notify = options.notify ?? toastNotify
  const folder = kind === 'folder'
  const defaultValue =
    options.defaultName ?? (folder ? await defaultNewFolderName(t('contextMenu.newFolderDefault')) : await defaultNewFileName(t('contextMenu.newFileDefault')))
  const answer = await askText({
    title: t(folder ? 'contextMenu.newFolder' : 'contextMenu.newFile'),
    message: options.message,
    label: t(folder ? 'contextMenu.newFolderPrompt' : 'contextMenu.newFilePrompt'),
    defaultValue,
    confirmLabel: t('common.create'),
  })
  const name = answer.value.trim()
  if (!answer.confirmed || !name) return null
  const result = folder ? await createFolder(parent, name) : await createFile(parent, name)
  if (!result.ok) {
    notify(fileOpFailure(result, t, OP_FAILED), 'error', quotedNames(result))
    refresh([], [parent])
    return null
  }
  const path = result.paths[0] ?? joinPath(parent, name)
  recordCreate(path)
  notify(t(folder ? 'contextMenu.folderCreated' : 'contextMenu.fileCreated'), 'success')
  await refreshListings({ invalidateDirs: [parent], includeSecondary: paneLayout.dualPane })
  explorerHooks.setSelection([path])
  explorerHooks.scrollIntoView(path)
  return path
}

export async function newItemCommand(kind: 'folder' | 'file', notify: Notify = toastNotify): Promise<string | null> {
  const drill = locationHooks.drillRoot?.('primary')
  const parent = drill || explorerHooks.currentLocation()
  if (!parent) return null
  return createItem(kind, parent, { notify, message: drill ? t('navigator.drillWriteTarget', { path: drill }) : undefined })
}

// ---- delete ----

export interface DeleteOptions {
  permanent?: boolean
  orderedPaths?: string[]
  notify?: Notify
  // The one target is the folder the pane shows (its background menu): the question names it and its
  // path, is always asked with Cancel as the default, and the pane goes to the parent afterwards.
  currentFolder?: boolean
}

async function confirmCurrentFolderDelete(path: string, permanent: boolean, labels: ConfirmLabels): Promise<boolean> {
  const key = permanent ? 'contextMenu.deleteCurrentFolderPermanentConfirm' : 'contextMenu.deleteCurrentFolderConfirm'
  const name = lastSegment(path) || path
  const message = t(key, { name, path })
  return (await askConfirm({ title: t('dialog.deleteTitle'), message, ...labels, names: [name, path], danger: true, defaultCancel: true })).confirmed
}

export async function deleteItems(targets: string[], options: DeleteOptions = {}): Promise<boolean> {
  const notify = options.notify ?? toastNotify
  if (!targets.length) return false
  const name = targets.length === 1 ? (rowOf(targets[0])?.name ?? targets[0]) : t('navigator.nItems', { count: targets.length })
  const labels = { confirmLabel: t('common.delete'), cancelLabel: t('common.cancel'), names: targets.length === 1 ? [name] : [] }
  if (options.currentFolder && targets.length !== 1) return false
  // Moves paths to the Recycle Bin and records that for undo; a failure is shown and the pane refreshed.
  const recycle = async (paths: string[]): Promise<boolean> => {
    const recycled = await deletePaths(paths)
    if (!recycled.ok) {
      notify(fileOpFailure(recycled, t, OP_FAILED), 'error', quotedNames(recycled))
      refresh(paths)
      return false
    }
    recordRecycleDelete(paths)
    return true
  }
  try {
    const permanent = options.permanent ? [...targets] : await pathsThatCannotBeRecycled(targets)
    const toTrash = targets.filter((p) => !permanent.some((q) => samePath(p, q)))
    let doneKey: string
    if (options.currentFolder) {
      const folder = targets[0]
      if (!(await confirmCurrentFolderDelete(folder, permanent.length > 0, labels))) return false
      const gone = await deletePaths(targets, permanent.length > 0)
      if (!gone.ok) {
        notify(fileOpFailure(gone, t, OP_FAILED), 'error', quotedNames(gone))
        // A folder deleted in part shows what is left of it.
        refresh(targets, targets)
        return false
      }
      if (!permanent.length) recordRecycleDelete(targets)
      explorerHooks.clearSelection()
      await clearClipboard()
      notify(t(permanent.length ? 'contextMenu.deletedPermanent' : 'contextMenu.deleted'), 'success')
      const parent = parentDir(folder)
      if (parent) await navigateTo(parent)
      return true
    }
    if (permanent.length) {
      if (!(await confirmPermanentDelete(t('dialog.deleteTitle'), t('contextMenu.deletePermanentConfirm', { name }), labels))) return false
      if (toTrash.length && !(await recycle(toTrash))) return false
      const gone = await deletePaths(permanent, true)
      if (!gone.ok) {
        explorerHooks.removeFromListings(toTrash)
        notify(fileOpFailure(gone, t, OP_FAILED), 'error', quotedNames(gone))
        refresh(targets)
        return false
      }
      doneKey = 'contextMenu.deletedPermanent'
    } else {
      if (!(await confirmRecycleDelete(t('dialog.deleteTitle'), t('contextMenu.deleteConfirm', { name }), labels))) return false
      if (!(await recycle(toTrash))) return false
      doneKey = 'contextMenu.deleted'
    }
    const next = nextAfterRemoval(options.orderedPaths ?? explorerHooks.orderedPaths(), targets)
    explorerHooks.clearSelection()
    await clearClipboard()
    explorerHooks.removeFromListings(targets)
    notify(t(doneKey), 'success')
    refresh(targets)
    if (next) {
      explorerHooks.setSelection([next])
      explorerHooks.scrollIntoView(next)
    }
    return true
  } catch (e) {
    notify(errorText(e), 'error')
    refresh(targets)
    return false
  }
}

// ---- rename ----

// Renames one item, asking before it replaces an existing one; answers the new path or null. The name is
// taken as typed: a blank at either end is part of a name on this host, and trimming it could name
// another entry. Text left as it was, or blanks alone, rename nothing.
export async function renameOne(path: string, typed: string, notify: Notify = toastNotify): Promise<string | null> {
  const name = typed
  if (!name.trim() || name === lastSegment(path)) return null
  const parent = parentDir(path)
  let replace = false
  if (parent && (await nameExists(parent, name))) {
    forgetApplyToAll()
    if ((await askNameConflict(name, false)) !== 'replace') {
      refresh()
      return null
    }
    replace = true
  }
  let result = await renamePath(path, name, replace)
  // The item it replaces cannot go to the trash: renamed only when the user agrees to lose it.
  if (!result.ok && result.errorCode === 'replace_permanent' && (await agreeToPermanentReplace(result, name)))
    result = await renamePath(path, name, replace, true)
  if (!result.ok && result.errorCode === 'replace_permanent') {
    refresh()
    return null
  }
  if (!result.ok) {
    notify(fileOpFailure(result, t, OP_FAILED), 'error', quotedNames(result))
    if (replace) refresh()
    return null
  }
  const newPath = result.paths[0] ?? joinPath(parent, name)
  recordRename(path, newPath, result.replaced)
  notify(t('contextMenu.renamed'), 'success')
  refresh([path, newPath])
  explorerHooks.setSelection([newPath])
  return newPath
}

// Renames every given item (display order) with the batch names of the typed text; stops at the first
// failure, keeping (and recording) what was renamed before it.
export async function renameMany(paths: string[], typed: string, notify: Notify = toastNotify): Promise<string[]> {
  const names = batchRenameNames(paths, typed)
  const renamed: string[] = []
  for (let i = 0; i < names.length; i++) {
    const path = paths[i]
    if (names[i] === lastSegment(path)) continue
    const result = await renamePath(path, names[i], false)
    if (!result.ok) {
      notify(fileOpFailure(result, t, OP_FAILED), 'error', quotedNames(result))
      refresh()
      return renamed
    }
    const newPath = result.paths[0] ?? joinPath(parentDir(path), names[i])
    recordRename(path, newPath)
    renamed.push(newPath)
  }
  notify(t('contextMenu.renamedMulti', { count: renamed.length || names.length }), 'success')
  refresh([...paths, ...renamed])
  if (renamed.length) explorerHooks.setSelection(renamed)
  return renamed
}

// Commit of the inline rename box: several selected rows get batch names, a single row a plain rename.
export async function commitRename(path: string, typed: string, displayOrder: string[], notify: Notify = toastNotify): Promise<void> {
  if (!typed.trim()) return
  const selected = explorerHooks.selectedPaths()
  if (selected.length > 1 && selected.some((p) => samePath(p, path))) {
    const ordered = displayOrder.filter((p) => selected.some((s) => samePath(s, p)))
    await renameMany(ordered.length ? ordered : selected, typed, notify)
    return
  }
  await renameOne(path, typed, notify)
}

// ---- undo, copy path ----

export async function undoCommand(notify: Notify = toastNotify): Promise<void> {
  const result = await undoLast()
  if (!result.ok) {
    if (result.error && result.error !== 'Nothing to undo') notify(fileOpFailure(result, t, OP_FAILED), 'error')
    return
  }
  notify(t('contextMenu.undone'), 'success')
  if (result.undone) {
    await refreshListings({ invalidateDirs: undoRefreshFolders(result.undone), includeSecondary: paneLayout.dualPane })
  } else refresh()
}

export async function writeTextToClipboard(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text)
      return
    } catch {
      // Fall back to the copy command below.
    }
  }
  const area = document.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.style.position = 'fixed'
  area.style.left = '-9999px'
  document.body.appendChild(area)
  area.select()
  const copied = document.execCommand('copy')
  area.remove()
  if (!copied) throw new Error('Clipboard write failed')
}

export async function copyPathCommand(path: string, notify: Notify = toastNotify, key = 'contextMenu.pathCopied'): Promise<void> {
  try {
    await writeTextToClipboard(path)
    notify(t(key), 'success')
  } catch (e) {
    notify(errorText(e), 'error')
  }
}
