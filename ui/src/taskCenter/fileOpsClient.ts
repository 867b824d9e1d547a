// The page's file-operation client: every explorer command that changes files goes through here. It keeps
// the page clipboard in step with the shell clipboard, walks transfers source by source (name conflicts,
// retries of transient errors), records tasks and undo steps, and words error codes.
import { reactive } from 'vue'
import { i18n } from '../i18n'
import { sayFailureReason, sayFileOpResult, type Said } from '../ipc/backendText'
import type { IpcResult } from '../ipc/client'
import * as ops from '../ipc/fileOps'
import type { FileOpResult, Fingerprint, NewFileTemplate } from '../ipc/fileOps'
import { navigatorList, navigatorStat } from '../ipc/navigator'
import { settingsGet, settingsSet } from '../ipc/settings'
import { showErrorToast, showInfoToast } from '../components/hosts/toasts'
import { askConfirm } from '../components/hosts/dialogs'
import { currentPlatformCapabilities, isMacPlatform } from '../platform/platformCapabilities'
import { askNameConflictWithScope, askTransferError, type ConflictAnswer } from './conflictDialogs'
import { CANCELLED_ERROR, finishTask, startTask } from './taskStore'
import { announceEntryChanges } from './entryChanges'
import { isInside, joinPath, lastSegment, parentDir, pathKey, samePath } from './paths'

export type { FileOpResult } from '../ipc/fileOps'
export type ClipboardMode = 'copy' | 'cut' | 'link'
export type TransferMode = 'copy' | 'move' | 'link'
export type Translate = (key: string, params?: Record<string, unknown>) => string

const translate: Translate = (key, params) => i18n.global.t(key, params ?? {})

export const pageClipboard = reactive<{ paths: string[]; mode: ClipboardMode | null }>({ paths: [], mode: null })

const emptyResult = (): FileOpResult => ({ ok: true, paths: [], error: null })
const failed = (error: string, paths: string[] = []): FileOpResult => ({ ok: false, paths, error })

// A rejected request becomes a failed result carrying the rejection's text.
function settle(r: IpcResult<FileOpResult>): FileOpResult {
  if (!r.ok) return failed(r.error)
  const v = r.value ?? ({} as FileOpResult)
  const out: FileOpResult = { ...v, ok: v.ok === true, paths: Array.isArray(v.paths) ? v.paths : [], error: v.error ?? null }
  // The paths whose old entries went to the trash: an undo brings them back.
  const replaced = Array.isArray(v.replaced) ? v.replaced.filter((p) => typeof p === 'string' && p !== '') : []
  if (replaced.length) out.replaced = replaced
  else delete out.replaced
  // Each path's source, kept only when there is one for every path.
  const sources = Array.isArray(v.sources) && v.sources.length === out.paths.length && v.sources.every((p) => typeof p === 'string') ? v.sources : null
  if (sources?.length) out.sources = [...sources]
  else delete out.sources
  // Old entries the trash refused, kept beside their names.
  const kept = Array.isArray(v.keptReplaced)
    ? v.keptReplaced.filter((k) => typeof k?.path === 'string' && typeof k?.keptAs === 'string' && k.keptAs !== '')
    : []
  if (kept.length) out.keptReplaced = kept.map((k) => ({ path: k.path, keptAs: k.keptAs }))
  else delete out.keptReplaced
  return out
}

type KeptReplaced = NonNullable<FileOpResult['keptReplaced']>

// An old entry that a replace pushed out and the trash refused stays beside its name: the user is told
// where, once per operation, since nothing else shows it.
function tellKeptReplaced(kept: KeptReplaced): void {
  if (kept.length === 1) {
    const name = lastSegment(kept[0].path)
    const keptAs = lastSegment(kept[0].keptAs)
    showInfoToast(translate('fileOps.keptReplaced', { name, kept: keptAs }), { duration: 8000, names: [name, keptAs] })
  } else if (kept.length > 1) {
    showInfoToast(translate('fileOps.keptReplacedMany', { count: kept.length }), 8000)
  }
}

// ---- clipboard ----

export async function setClipboard(paths: string[], mode: ClipboardMode): Promise<void> {
  pageClipboard.paths = [...paths]
  pageClipboard.mode = paths.length ? mode : null
  if (mode === 'copy' || mode === 'cut') await ops.fileOpsClipboardSet(paths, mode)
}

export async function clearClipboard(): Promise<void> {
  pageClipboard.paths = []
  pageClipboard.mode = null
  await ops.fileOpsClipboardClear()
}

// A host without a shell clipboard answers an empty one: the page clipboard then stands alone.
export async function refreshClipboard(): Promise<void> {
  if (currentPlatformCapabilities().shellClipboard !== true) return
  const r = await ops.fileOpsClipboardGet()
  if (!r.ok) return
  const paths = Array.isArray(r.value?.paths) ? r.value.paths.filter((p) => typeof p === 'string') : []
  const mode = r.value?.mode === 'copy' || r.value?.mode === 'cut' ? r.value.mode : null
  pageClipboard.paths = paths
  pageClipboard.mode = paths.length ? mode : null
}

export function isCutPending(path: string): boolean {
  if (pageClipboard.mode !== 'cut') return false
  const key = pathKey(path)
  return pageClipboard.paths.some((p) => pathKey(p) === key)
}

// ---- transfers ----

let applyToAll: Exclude<ConflictAnswer, 'cancel'> | null = null

export function forgetApplyToAll(): void {
  applyToAll = null
}

async function resolveConflict(name: string, typeMismatch: boolean): Promise<ConflictAnswer> {
  if (applyToAll) return applyToAll
  const { answer, applyToAll: ticked } = await askNameConflictWithScope(name, typeMismatch)
  if (ticked && answer !== 'cancel') applyToAll = answer
  return answer
}

// Drops repeats and every source that lies inside another source.
export function normalizeSources(sources: string[]): string[] {
  const seen = new Set<string>()
  const unique: string[] = []
  for (const s of sources) {
    // A path is used as it came; only text of blanks alone names nothing.
    if (typeof s !== 'string' || !s.trim()) continue
    const key = pathKey(s)
    if (seen.has(key)) continue
    seen.add(key)
    unique.push(s)
  }
  return unique.filter((s) => !unique.some((other) => other !== s && isInside(s, other)))
}

// What a copy or move touched, however it ended (done, stopped, or failed half way, say after copying an
// item it could not then remove): the folder it went into, what it made there and, for a move, the items it
// took. Every pane showing one of their folders reads it again and the listing cache forgets them.
export interface Touched {
  entries: string[]
  dirs: string[]
}
export function transferTouched(mode: ClipboardMode | TransferMode | null, sources: string[], destDir: string, made: string[]): Touched {
  const moved = mode === 'cut' || mode === 'move'
  return { entries: [...(moved ? sources : []), ...made], dirs: destDir ? [destDir] : [] }
}

const RETRYABLE = new Set(['in-use', 'access-denied', 'disk-full'])

// Transfers the user asked to stop. The back end stops the item under way; the page does not start the next.
const cancelRequested = new Set<string>()

export async function cancelTransfer(taskId: string): Promise<void> {
  cancelRequested.add(taskId)
  await ops.fileOpsCancel(taskId)
}

export async function transferPaths(sources: string[], destDir: string, mode: TransferMode): Promise<FileOpResult> {
  const kept: KeptReplaced = []
  try {
    return await transferEach(sources, destDir, mode, kept)
  } finally {
    tellKeptReplaced(kept)
  }
}

async function transferEach(sources: string[], destDir: string, mode: TransferMode, kept: KeptReplaced): Promise<FileOpResult> {
  forgetApplyToAll()
  const list = normalizeSources(sources)
  const run = mode === 'copy' ? ops.fileOpsCopy : mode === 'move' ? ops.fileOpsMove : null
  const taskId = mode !== 'link' && list.length ? startTask(mode, list, destDir) : null
  const collected: string[] = []
  // The source of each collected path, at its position ("" where the reply did not say): an undo moves each
  // one back to where it came from.
  const collectedSources: string[] = []
  // Paths whose old entries went to the trash for a replace: an undo or an abort brings them back.
  const replaced: string[] = []
  const withReplaced = (result: FileOpResult): FileOpResult => {
    const out = replaced.length ? { ...result, replaced: [...replaced] } : result
    return out.paths.length && out.paths.length === collected.length ? { ...out, sources: [...collectedSources] } : out
  }
  // Paths this copy created anew; an abort removes only these. Items that replaced existing files (whose
  // old entries an abort brings back from the trash), and paths that are a source themselves, are never
  // deleted by an abort.
  const createdAnew: string[] = []
  const missing: string[] = []
  // What a move took elsewhere, however it ended.
  const announceMoved = () => {
    if (mode !== 'move') return
    const moved = collected.map((to, i) => ({ from: collectedSources[i], to })).filter((m) => m.from && !samePath(m.from, m.to))
    announceEntryChanges({ moved })
  }
  const fail = (error: string | null, result: FileOpResult): FileOpResult => {
    announceMoved()
    if (taskId) {
      finishTask(taskId, false, error)
      cancelRequested.delete(taskId)
    }
    return result
  }
  const stopped = () => !!taskId && cancelRequested.has(taskId)
  const cancelled = () => fail(CANCELLED_ERROR, withReplaced({ ...failed(CANCELLED_ERROR, [...collected]), cancelled: true }))
  // Whether the user agreed, for this transfer, that what a replace pushes out and the trash cannot take is
  // deleted for good: the back end refuses such a replace before it makes it, and the page asks first.
  let permanentReplace = false

  for (const source of list) {
    if (stopped()) return cancelled()
    const name = mode === 'link' ? `${lastSegment(source)} - Shortcut.${isMacPlatform() ? 'link' : 'lnk'}` : lastSegment(source)
    const ontoItself = samePath(joinPath(destDir, name), source)
    let policy: 'replace' | 'skip' | 'keep' = 'keep'
    if (!(ontoItself && mode !== 'copy')) {
      const info = await ops.fileOpsNameConflictInfo(destDir, name, source)
      if (!info.ok) return fail(info.error, failed(info.error, [...collected]))
      if (ontoItself || info.value?.exists) {
        const answer = await resolveConflict(name, ontoItself ? false : !!info.value?.typeMismatch)
        if (answer === 'cancel') return fail(CANCELLED_ERROR, withReplaced(failed(CANCELLED_ERROR, [...collected])))
        policy = answer
      }
    }

    if (stopped()) return cancelled()
    let reply: FileOpResult
    for (;;) {
      reply = settle(run ? await run([source], destDir, policy, taskId, permanentReplace) : await ops.fileOpsCreateShortcuts([source], destDir, policy))
      kept.push(...(reply.keptReplaced ?? []))
      if (!reply.ok && reply.errorCode === 'replace_permanent' && run && !permanentReplace) {
        // Nothing of this source was placed: refused, the transfer stops here as a cancel in the conflict
        // dialog does; agreed, the source goes again.
        if (!(await agreeToPermanentReplace(reply, lastSegment(source)))) return fail(CANCELLED_ERROR, withReplaced(failed(CANCELLED_ERROR, [...collected])))
        permanentReplace = true
        continue
      }
      if (reply.ok || !RETRYABLE.has(reply.errorClass ?? '')) break
      const choice = await askTransferError(reply.errorClass ?? '', name, failureReason(reply.error))
      if (choice === 'retry') continue
      if (choice === 'skip') {
        reply = emptyResult()
        break
      }
      replaced.push(...(reply.replaced ?? []))
      if (mode === 'copy' && createdAnew.length) await deletePaths(createdAnew, true)
      // What the copy replaced comes back from the trash, the copy going there in its place.
      if (mode === 'copy' && replaced.length) await restorePaths(replaced, 'replace')
      const error = reply.error ?? 'Aborted'
      // The failure keeps its code and class, so the notice says why in the user's language. An aborted
      // copy has taken back what it made; what a move moved stays moved and can be undone.
      if (mode === 'copy') return fail(error, { ...reply, ok: false, paths: [], error })
      return fail(error, withReplaced({ ...reply, ok: false, paths: [...collected], error }))
    }
    if (!reply.ok && mode === 'move' && reply.errorCode === 'path_missing') {
      missing.push(source)
      continue
    }
    if (!reply.ok && (reply.cancelled || stopped())) return cancelled()
    if (!reply.ok) {
      // What went before the failure stays where it went, and is answered so that it can be undone.
      replaced.push(...(reply.replaced ?? []))
      return fail(reply.error, withReplaced({ ...reply, paths: [...collected] }))
    }
    replaced.push(...(reply.replaced ?? []))
    // One path without a say is this source's own; several (a merge) need the reply's word.
    const from = reply.sources ?? (reply.paths.length === 1 ? [source] : [])
    reply.paths.forEach((p, i) => {
      collected.push(p)
      collectedSources.push(from[i] ?? '')
      if (policy !== 'replace' && !list.some((s) => samePath(s, p))) createdAnew.push(p)
    })
  }
  if (missing.length) showInfoToast(translate('fileOps.skippedMissing', { count: missing.length }))
  if (stopped()) return cancelled()
  announceMoved()
  if (taskId) finishTask(taskId, true, null, collected.length, collected)
  return withReplaced({ ok: true, paths: collected, error: null })
}

export async function pasteInto(destDir: string): Promise<FileOpResult> {
  if (pageClipboard.mode !== 'link') await refreshClipboard()
  const { paths, mode } = pageClipboard
  if (!paths.length || !mode) return failed('Clipboard is empty')
  const result = await transferPaths([...paths], destDir, mode === 'cut' ? 'move' : mode)
  if (result.ok && mode === 'cut') await clearClipboard()
  return result
}

// The answer "replace_permanent" of a replace whose old entry the trash cannot take: asks whether to delete
// it for good; true when the user agrees.
export async function agreeToPermanentReplace(reply: FileOpResult, fallbackName: string): Promise<boolean> {
  const name = typeof reply.errorParams?.name === 'string' ? reply.errorParams.name : fallbackName
  const answer = await askConfirm({
    title: translate('dialog.replacePermanentTitle'),
    message: translate('dialog.replacePermanentMessage', { name }),
    names: [name],
    note: translate('dialog.replacePermanentNote'),
    confirmLabel: translate('dialog.replacePermanentConfirm'),
    cancelLabel: translate('common.cancel'),
    danger: true,
    defaultCancel: true,
  })
  return answer.confirmed
}

// ---- single operations ----

export async function renamePath(path: string, newName: string, replace = false, permanentReplace = false): Promise<FileOpResult> {
  const result = settle(await ops.fileOpsRename(path, newName, replace, permanentReplace))
  tellKeptReplaced(result.keptReplaced ?? [])
  const to = result.paths[0]
  if (result.ok && to && !samePath(to, path)) announceEntryChanges({ moved: [{ from: path, to }] })
  return result
}

export async function nameExists(destDir: string, name: string): Promise<boolean> {
  const r = await ops.fileOpsNameExists(destDir, name)
  return r.ok && r.value === true
}

export const createFolder = async (parent: string, name: string) => settle(await ops.fileOpsCreateDir(parent, name))
export const createFile = async (parent: string, name: string) => settle(await ops.fileOpsCreateFile(parent, name))

export async function deletePaths(paths: string[], permanent = false): Promise<FileOpResult> {
  if (!paths.length) return emptyResult()
  const taskId = startTask('delete', paths, '')
  const result = settle(await (permanent ? ops.fileOpsDeletePermanent(paths) : ops.fileOpsDelete(paths)))
  finishTask(taskId, result.ok, result.ok ? null : result.error, result.paths.length, result.paths)
  // The paths answered are the ones that went, also of a delete that stopped half way.
  announceEntryChanges({ removed: result.paths })
  return result
}

// `conflict` "keep": an item whose place is taken comes back beside it under a copy name; "replace" (the
// undo of a replace): what holds its place goes to the trash for it. Without either, a restore that finds
// the place taken asks `keepBoth` (when given) whether to keep both instead; the task runs on while it
// asks, so its record tells how the restore ended, not how the first try did.
export async function restorePaths(
  paths: string[],
  conflict?: 'keep' | 'replace',
  keepBoth?: (taken: FileOpResult) => Promise<boolean>,
): Promise<FileOpResult> {
  if (!paths.length) return emptyResult()
  const taskId = startTask('restore', paths, parentDir(paths[0]))
  let result: FileOpResult
  try {
    result = settle(await ops.fileOpsRestore(paths, conflict))
    if (!result.ok && result.errorCode === 'name_exists' && !conflict && keepBoth && (await keepBoth(result)))
      result = settle(await ops.fileOpsRestore(paths, 'keep'))
  } catch (e) {
    finishTask(taskId, false, e instanceof Error ? e.message : String(e))
    throw e
  }
  finishTask(taskId, result.ok, result.ok ? null : result.error, result.paths.length, result.paths)
  return result
}

export async function pathsThatCannotBeRecycled(paths: string[]): Promise<string[]> {
  const r = await ops.fileOpsCanRecycle(paths)
  if (!r.ok) throw new Error(r.error)
  return Array.isArray(r.value) ? r.value : []
}

// The back end proposes English words for a new file: "New {ext} file.{ext}" as its name, and "Text
// Document" for its built-in template. The page says them in the interface language; a template of the
// user's own keeps its label (the name of the user's template file).
const BUILT_IN = { extension: 'txt', label: 'Text Document', defaultName: 'New Text Document.txt' }
export function inPageWords(tpl: NewFileTemplate): NewFileTemplate {
  const t = i18n.global.t
  if (tpl.extension === BUILT_IN.extension && tpl.label === BUILT_IN.label && tpl.defaultName === BUILT_IN.defaultName)
    return { ...tpl, label: t('contextMenu.textDocument'), defaultName: t('contextMenu.newFileDefault') }
  if (tpl.defaultName === `New ${tpl.extension} file.${tpl.extension}`)
    return { ...tpl, defaultName: `${t('contextMenu.newFileOfType', { ext: tpl.extension })}.${tpl.extension}` }
  return tpl
}

export async function loadNewFileTemplates(): Promise<NewFileTemplate[]> {
  const r = await ops.fileOpsNewTemplates()
  return (r.ok && Array.isArray(r.value) ? r.value : [BUILT_IN]).map(inPageWords)
}

async function stringSetting(key: string): Promise<string> {
  const r = await settingsGet()
  const v = r.ok ? r.value?.values?.[key] : undefined
  return typeof v === 'string' ? v.trim() : ''
}

export const defaultNewFolderName = async (fallback: string) => (await stringSetting('core.newFolderDefaultName')) || fallback
export const defaultNewFileName = async (fallback: string) => (await stringSetting('core.newFileDefaultName')) || fallback

export interface ConfirmLabels {
  confirmLabel?: string
  cancelLabel?: string
  // The file names the message quotes (drawn with their blanks marked).
  names?: string[]
}

export async function confirmRecycleDelete(title: string, message: string, labels: ConfirmLabels = {}): Promise<boolean> {
  const r = await settingsGet()
  if (r.ok && r.value?.values?.['power.confirmBeforeDelete'] === false) return true
  const answer = await askConfirm({ title, message, ...labels, danger: true, showDontAskAgain: true })
  if (answer.confirmed && answer.dontAskAgain) await settingsSet({ 'power.confirmBeforeDelete': false })
  return answer.confirmed
}

export async function confirmPermanentDelete(title: string, message: string, labels: ConfirmLabels = {}): Promise<boolean> {
  return (await askConfirm({ title, message, ...labels, danger: true, showDontAskAgain: false })).confirmed
}

// Why a file operation failed, in the user's language ("Failed to rename: Permission denied (os error 13)"
// gives the system's text for error 13); a reason that cannot be put in words comes back as details only.
export const failureReason = (error: string | null | undefined): Said => sayFailureReason(error)

// A failed file operation in words: by its code, with the system's reason for a failure of the file system.
export function fileOpFailure(result: Partial<FileOpResult> | null | undefined, t: Translate = translate, fallbackKey = 'fileOps.error.io_failed'): Said {
  return sayFileOpResult(result, fallbackKey, { t })
}

export const fileOpErrorMessage = (
  result: Partial<FileOpResult> | null | undefined,
  t: Translate = translate,
  fallbackKey = 'fileOps.error.io_failed',
): string => fileOpFailure(result, t, fallbackKey).text

// The new names of a batch rename: the first item gets the template's stem and extension, the later ones
// " (2)", " (3)" … between them; a part the template lacks comes from the item's own name.
export function batchRenameNames(paths: string[], template: string): string[] {
  const typed = template.trim()
  if (!paths.length || !typed) return []
  const split = (name: string): [string, string] => {
    const dot = name.lastIndexOf('.')
    return dot <= 0 || dot === name.length - 1 ? [name, ''] : [name.slice(0, dot), name.slice(dot)]
  }
  const [tStem, tExt] = split(typed)
  return paths.map((path, i) => {
    const [stem, ext] = split(lastSegment(path))
    const s = tStem || stem
    const e = tExt || ext
    return i === 0 ? s + e : `${s} (${i + 1})${e}`
  })
}

// ---- undo ----

// `replaced`: paths whose old entries the operation moved to the trash; its undo brings them back.
export type UndoRecord =
  | { kind: 'rename'; currentPath: string; previousName: string; replaced?: string[] }
  | { kind: 'move'; items: { currentPath: string; originalDir: string; originalName?: string }[]; replaced?: string[] }
  | { kind: 'copy'; createdPaths: string[]; fingerprints: (Fingerprint | null)[] | null; replaced?: string[] }
  | { kind: 'create'; path: string; fingerprints: (Fingerprint | null)[] | null }
  | { kind: 'delete'; originalPaths: string[] }

export const undoStack: UndoRecord[] = []

export type UndoResult = FileOpResult & { undone?: UndoRecord }

function attachFingerprints(record: { fingerprints: (Fingerprint | null)[] | null }, paths: string[]): void {
  void ops.fileOpsFingerprints(paths).then((r) => {
    if (r.ok && Array.isArray(r.value)) record.fingerprints = r.value
  })
}

const replacedField = (replaced: string[] | undefined) => (replaced?.length ? { replaced: [...replaced] } : {})

export function recordRename(oldPath: string, newPath: string, replaced?: string[]): void {
  undoStack.push({ kind: 'rename', currentPath: newPath, previousName: lastSegment(oldPath), ...replacedField(replaced) })
}

// `resultSources`: the source of each result path, at its position (the transfer's `sources`); a path
// without one is left out rather than moved back to a guessed place.
export function recordMove(resultPaths: string[], resultSources: string[] | undefined, replaced?: string[]): void {
  const items = resultPaths
    .map((currentPath, i) => {
      const source = resultSources?.[i] ?? ''
      return { currentPath, originalDir: source ? parentDir(source) : '', originalName: source ? lastSegment(source) : '' }
    })
    .filter((item) => item.originalDir && !samePath(parentDir(item.currentPath), item.originalDir))
  if (items.length) undoStack.push({ kind: 'move', items, ...replacedField(replaced) })
}

export function recordCopy(createdPaths: string[], replaced?: string[]): void {
  if (!createdPaths.length) return
  const record: UndoRecord = { kind: 'copy', createdPaths: [...createdPaths], fingerprints: null, ...replacedField(replaced) }
  undoStack.push(record)
  attachFingerprints(record, record.createdPaths)
}

export function recordCreate(path: string): void {
  const record: UndoRecord = { kind: 'create', path, fingerprints: null }
  undoStack.push(record)
  attachFingerprints(record, [path])
}

export function recordRecycleDelete(paths: string[]): void {
  if (paths.length) undoStack.push({ kind: 'delete', originalPaths: [...paths] })
}

async function changedSince(paths: string[], fingerprints: (Fingerprint | null)[] | null): Promise<boolean> {
  if (!fingerprints) return false
  const r = await ops.fileOpsFingerprints(paths)
  if (!r.ok || !Array.isArray(r.value)) return false
  return paths.some((_, i) => {
    const before = fingerprints[i]
    const now = r.value[i]
    if (!before || !now) return false
    return before.size !== now.size || before.modifiedMs !== now.modifiedMs
  })
}

// Whether a created item has been filled since: such an item is never deleted for good by an undo. Checked
// on disk, independent of the fingerprints (they may not have arrived, and a folder's own time does not
// change when something deep inside it does). A folder that cannot be read counts as filled.
async function createdItemFilled(path: string): Promise<boolean> {
  const stat = await navigatorStat(path)
  if (!stat.ok) return false
  if (stat.value?.kind !== 'dir') return Number(stat.value?.size ?? 0) > 0
  const list = await navigatorList(path, true)
  return !list.ok || (list.value?.entries?.length ?? 0) > 0
}
let folderHasEntries: (path: string) => Promise<boolean> = createdItemFilled
export function setFolderContentProbe(probe: ((path: string) => Promise<boolean>) | null): void {
  folderHasEntries = probe ?? createdItemFilled
}

async function ensureFolder(dir: string): Promise<boolean> {
  const stat = await navigatorStat(dir)
  if (stat.ok && stat.value?.kind === 'dir') return true
  const parent = parentDir(dir)
  if (!parent || samePath(parent, dir) || !(await ensureFolder(parent))) return false
  return (await createFolder(parent, lastSegment(dir))).ok
}

// An item that a move placed under another name (kept both) takes its own name again when it is free.
async function backUnderItsName(paths: string[], dir: string, name: string | undefined): Promise<string[]> {
  if (!name || paths.length !== 1 || lastSegment(paths[0]) === name || (await nameExists(dir, name))) return paths
  const renamed = await renamePath(paths[0], name)
  return renamed.ok && renamed.paths.length ? renamed.paths : paths
}

function dropRecord(record: UndoRecord): void {
  const i = undoStack.lastIndexOf(record)
  if (i >= 0) undoStack.splice(i, 1)
}

// After a rename or a move went back, the entries it had replaced come back from the trash. When that
// fails, what is left to undo is that restore: the record becomes it, so a later undo can try again.
async function restoreReplaced(record: UndoRecord & { replaced?: string[] }, result: FileOpResult): Promise<FileOpResult> {
  const replaced = record.replaced ?? []
  if (!result.ok || !replaced.length) return result
  const restored = await restorePaths(replaced)
  if (restored.ok) return { ...result, paths: [...result.paths, ...restored.paths] }
  const i = undoStack.lastIndexOf(record)
  if (i >= 0) undoStack.splice(i, 1, { kind: 'delete', originalPaths: [...replaced] })
  return restored
}

export async function undoLast(): Promise<UndoResult> {
  const record = undoStack[undoStack.length - 1]
  if (!record) return failed('Nothing to undo')
  let result: FileOpResult
  switch (record.kind) {
    case 'rename':
      result = await restoreReplaced(record, await renamePath(record.currentPath, record.previousName))
      break
    case 'move': {
      const moved: string[] = []
      result = emptyResult()
      for (const item of record.items) {
        // A folder that a merge emptied and removed is made again for what came out of it (when it cannot
        // be, the move back says why).
        await ensureFolder(item.originalDir)
        const r = await transferPaths([item.currentPath], item.originalDir, 'move')
        if (!r.ok) return r
        moved.push(...(await backUnderItsName(r.paths, item.originalDir, item.originalName)))
      }
      result = await restoreReplaced(record, { ok: true, paths: moved, error: null })
      break
    }
    case 'copy':
    case 'create': {
      const paths = record.kind === 'copy' ? record.createdPaths : [record.path]
      const filled = record.kind === 'create' && (await folderHasEntries(record.path))
      if (filled || (await changedSince(paths, record.fingerprints))) {
        dropRecord(record)
        showErrorToast(translate('fileOps.undoContaminated'))
        return { ok: false, paths: [], error: null }
      }
      // A copy that replaced entries swaps them back: the copy goes to the trash, the old entry returns.
      const replaced = record.kind === 'copy' ? (record.replaced ?? []) : []
      const created = paths.filter((p) => !replaced.some((r) => samePath(r, p)))
      result = await deletePaths(created, record.kind === 'create')
      if (result.ok && replaced.length) {
        const swapped = await restorePaths(replaced, 'replace')
        if (!swapped.ok) {
          // The copies that replaced nothing are gone: what is left to undo is the swap.
          const i = undoStack.lastIndexOf(record)
          if (i >= 0) undoStack.splice(i, 1, { kind: 'copy', createdPaths: [...replaced], fingerprints: null, replaced: [...replaced] })
          return swapped
        }
        result = { ...result, paths: [...result.paths, ...swapped.paths] }
      }
      break
    }
    case 'delete':
      result = await restorePaths(record.originalPaths)
      if (result.ok && result.paths.length === 0) {
        dropRecord(record)
        return failed('Nothing to undo')
      }
      break
  }
  if (!result.ok) return result
  dropRecord(record)
  return { ...result, undone: record }
}

export function undoRefreshFolders(record: UndoRecord): string[] {
  const out: string[] = []
  const add = (p: string) => {
    if (p && !out.some((o) => samePath(o, p))) out.push(p)
  }
  switch (record.kind) {
    case 'rename':
      add(parentDir(record.currentPath))
      break
    case 'move':
      for (const item of record.items) {
        add(parentDir(item.currentPath))
        add(item.originalDir)
      }
      break
    case 'copy':
      record.createdPaths.forEach((p) => add(parentDir(p)))
      break
    case 'create':
      add(parentDir(record.path))
      break
    case 'delete':
      record.originalPaths.forEach((p) => add(parentDir(p)))
      break
  }
  return out
}

export function resetFileOpsClientForTests(): void {
  undoStack.splice(0)
  pageClipboard.paths = []
  pageClipboard.mode = null
  applyToAll = null
}
