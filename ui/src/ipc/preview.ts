import { call } from './client'

export interface LinkInfo {
  kind: string
  target: string | null
  targetExists: boolean
  targetKind: string | null
  targetDir: string | null
  targetDirExists: boolean
  // Why the target cannot be reached (LINK_TARGET_LOOP, LINK_TARGET_MISSING, LINK_TARGET_DENIED,
  // LINK_TARGET_UNREADABLE); null when it was reached.
  targetError?: string | null
}

export interface DirSummary {
  fileCount: number | null
  dirCount: number | null
  modifiedMs: number | null
  createdMs: number | null
}

export interface PreviewResult {
  kind: string
  path: string
  text: string | null
  dataUrl: string | null
  truncated: boolean
  error: string | null
  link: LinkInfo | null
  dir: DirSummary | null
}

export interface PreviewBridgeResult {
  success: boolean
  backend: string
  error: string | null
  fallbackBuiltin: boolean
  sessionActive: boolean
}

export const previewLoad = (path: string) => call<PreviewResult>('preview_load', { path })
export const previewBridgeInvoke = (paths: string[]) => call<PreviewBridgeResult>('preview_bridge_invoke', { paths })
export const previewBridgeSwitch = (paths: string[]) => call<PreviewBridgeResult>('preview_bridge_switch', { paths })
export const previewBridgeDismiss = () => call<PreviewBridgeResult>('preview_bridge_dismiss')
