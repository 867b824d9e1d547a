import { call } from './client'

export interface FileOpResult {
  ok: boolean
  paths: string[]
  error: string | null
  errorCode?: string | null
  errorParams?: Record<string, unknown> | null
  errorClass?: string | null
  cancelled?: boolean
  // Paths whose old entries a replace moved to the trash.
  replaced?: string[]
  // Of a copy or move: the source each of `paths` came from, at the same position.
  sources?: string[]
  // Old entries a replace pushed out that the trash refused: kept beside their old names.
  keptReplaced?: { path: string; keptAs: string }[]
}
export type ConflictPolicy = 'replace' | 'skip' | 'keep'
export interface NameConflictInfo {
  exists: boolean
  typeMismatch: boolean
}
export interface Fingerprint {
  size: number
  modifiedMs: number
}
export interface NewFileTemplate {
  extension: string
  label: string
  defaultName: string
}
export interface ClipboardFiles {
  paths: string[] | null
  mode: string | null
}
export interface ArchiveResult {
  ok: boolean
  message: string
  outputPath: string | null
}
export interface RecycleItem {
  name: string
  originalPath: string
  recyclePath: string
}

// `permanentReplace`: the user agreed that what a replace pushes out and the trash cannot take is deleted
// for good (without it such a replace answers the code "replace_permanent" before it replaces anything).
export const fileOpsCopy = (sources: string[], destDir: string, conflict: string, taskId: string | null, permanentReplace = false) =>
  call<FileOpResult>('file_ops_copy', { sources, destDir, conflict, taskId, ...(permanentReplace ? { permanentReplace } : {}) })
export const fileOpsMove = (sources: string[], destDir: string, conflict: string, taskId: string | null, permanentReplace = false) =>
  call<FileOpResult>('file_ops_move', { sources, destDir, conflict, taskId, ...(permanentReplace ? { permanentReplace } : {}) })
export const fileOpsCreateShortcuts = (sources: string[], destDir: string, conflict: string) =>
  call<FileOpResult>('file_ops_create_shortcuts', { sources, destDir, conflict })
export const fileOpsCancel = (taskId: string) => call<boolean>('file_ops_cancel', { taskId })
export const fileOpsNameConflictInfo = (destDir: string, name: string, source: string) =>
  call<NameConflictInfo>('file_ops_name_conflict_info', { destDir, name, source })
export const fileOpsNameExists = (destDir: string, name: string) => call<boolean>('file_ops_name_exists', { destDir, name })
export const fileOpsRename = (path: string, newName: string, replace: boolean, permanentReplace = false) =>
  call<FileOpResult>('file_ops_rename', { path, newName, replace, ...(permanentReplace ? { permanentReplace } : {}) })
export const fileOpsCreateDir = (parent: string, name: string) => call<FileOpResult>('file_ops_create_dir', { parent, name })
export const fileOpsCreateFile = (parent: string, name: string) => call<FileOpResult>('file_ops_create_file', { parent, name })
export const fileOpsDelete = (paths: string[]) => call<FileOpResult>('file_ops_delete', { paths })
export const fileOpsDeletePermanent = (paths: string[]) => call<FileOpResult>('file_ops_delete_permanent', { paths })
export const fileOpsRestore = (paths: string[], conflict?: 'keep' | 'replace') =>
  call<FileOpResult>('file_ops_restore', conflict ? { paths, conflict } : { paths })
export const fileOpsCanRecycle = (paths: string[]) => call<string[]>('file_ops_can_recycle', { paths })
export const fileOpsFingerprints = (paths: string[]) => call<(Fingerprint | null)[]>('file_ops_fingerprints', { paths })
export const fileOpsNewTemplates = () => call<NewFileTemplate[]>('file_ops_new_templates')
export const fileOpsClipboardSet = (paths: string[], mode: string) => call<null>('file_ops_clipboard_set', { paths, mode })
export const fileOpsClipboardGet = () => call<ClipboardFiles>('file_ops_clipboard_get')
export const fileOpsClipboardClear = () => call<null>('file_ops_clipboard_clear')
export const fileOpsRecycleList = () => call<RecycleItem[]>('file_ops_recycle_list')
export const archiveCompressZip = (paths: string[], destZip: string | null) => call<ArchiveResult>('archive_compress_zip', { paths, destZip })
export const archiveExtractZip = (zipPath: string, destDir: string | null) => call<ArchiveResult>('archive_extract_zip', { zipPath, destDir })
export const dndArmOutboundPaths = (paths: string[]) => call<null>('dnd_arm_outbound_paths', { paths })
export const dndClearOutboundPaths = () => call<null>('dnd_clear_outbound_paths')
