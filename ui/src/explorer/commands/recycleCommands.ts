// What the commands do on the rows of the Recycle Bin location: restore puts items back where they came
// from, delete removes them for good (always asked first); nothing is pasted, created or renamed there.
import { askConfirm } from '../../components/hosts/dialogs'
import { i18n } from '../../i18n'
import { confirmPermanentDelete, deletePaths, fileOpErrorMessage, restorePaths } from '../../taskCenter/fileOpsClient'
import { isRecycleBinLocation, originalPathOf, primaryPaneState, refreshPrimary } from '../locations'
import { explorerHooks } from './explorerHooks'
import { toastNotify, type Notify } from './fileCommands'

const t = (key: string, params: Record<string, unknown> = {}) =>
  typeof params.count === 'number' ? i18n.global.t(key, params, params.count) : i18n.global.t(key, params)

export const inRecycleBin = () => isRecycleBinLocation(primaryPaneState.location)

const nameOf = (path: string) => primaryPaneState.listing?.entries.find((e) => e.path === path)?.name ?? path

export async function restoreFromRecycleBin(paths: string[], notify: Notify = toastNotify): Promise<boolean> {
  const originals = paths.map(originalPathOf).filter((p): p is string => !!p)
  if (!originals.length) return false
  let skipped = false
  // The place is taken: the user chooses to bring the item back beside it, or to leave it in the trash.
  const result = await restorePaths(originals, undefined, async (taken) => {
    const name = String((taken.errorParams as Record<string, unknown> | null)?.name ?? '')
    const answer = await askConfirm({
      title: t('dialog.conflictTitle'),
      message: t('dialog.conflictMessage', { name }),
      names: [name],
      confirmLabel: t('dialog.conflictKeep'),
      cancelLabel: t('dialog.conflictSkip'),
    })
    skipped = !answer.confirmed
    return answer.confirmed
  })
  if (skipped) return false
  // The folders the items went back to are listed afresh, not from the listing cache.
  explorerHooks.refreshListings([...originals, ...result.paths])
  if (!result.ok || !result.paths.length) {
    notify(t('recycleBin.restoreFailed', { error: fileOpErrorMessage(result, (k, p) => t(k, p), 'contextMenu.opFailed') }), 'error')
    return false
  }
  explorerHooks.clearSelection()
  notify(t('recycleBin.restored'), 'success')
  return true
}

export async function deleteFromRecycleBin(paths: string[], notify: Notify = toastNotify): Promise<boolean> {
  if (!paths.length) return false
  const name = paths.length === 1 ? nameOf(paths[0]) : t('navigator.nItems', { count: paths.length })
  return deleteForGood(
    paths.length === 1 ? [name] : [],
    paths,
    t('dialog.deleteTitle'),
    t('contextMenu.deletePermanentConfirm', { name }),
    t('recycleBin.deletePermanently'),
    'contextMenu.deletedPermanent',
    notify,
  )
}

// Every item of the trash deleted for good, after the user said yes; each record goes with its item.
export async function emptyRecycleBin(notify: Notify = toastNotify): Promise<boolean> {
  const paths = (primaryPaneState.listing?.entries ?? []).map((e) => e.path)
  if (!paths.length) return false
  return deleteForGood(
    [],
    paths,
    t('recycleBin.emptyTrash'),
    t('recycleBin.emptyConfirm', { count: paths.length }),
    t('recycleBin.emptyTrash'),
    'recycleBin.emptied',
    notify,
  )
}

// Asks first, deletes the paths for good, then lists the trash afresh and says how it went.
async function deleteForGood(
  names: string[],
  paths: string[],
  title: string,
  message: string,
  confirmLabel: string,
  doneKey: string,
  notify: Notify,
): Promise<boolean> {
  if (!(await confirmPermanentDelete(title, message, { confirmLabel, cancelLabel: t('common.cancel'), names }))) return false
  const result = await deletePaths(paths, true)
  explorerHooks.clearSelection()
  await refreshPrimary()
  if (!result.ok) {
    notify(
      fileOpErrorMessage(result, (k, p) => t(k, p), 'contextMenu.opFailed'),
      'error',
    )
    return false
  }
  notify(t(doneKey), 'success')
  return true
}
