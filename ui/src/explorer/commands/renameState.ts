// The inline rename of a row: which path is being renamed, the typed text, and the click-to-rename timer.
import { reactive } from 'vue'
import { samePath } from '../../taskCenter/paths'
import { explorerHooks } from './explorerHooks'
import { commitRename } from './fileCommands'

export const renameState = reactive<{ path: string | null; text: string; generation: number }>({ path: null, text: '', generation: 0 })

let clickTimer: ReturnType<typeof setTimeout> | null = null

export function cancelClickRename(): void {
  if (clickTimer) clearTimeout(clickTimer)
  clickTimer = null
}

export function startRename(path: string, name?: string): void {
  cancelClickRename()
  explorerHooks.setSelection([path])
  renameState.path = path
  renameState.text = name ?? path.split(/[\\/]/).pop() ?? ''
  renameState.generation++
}

export function cancelRename(): void {
  renameState.path = null
  renameState.text = ''
}

export const isRenaming = (path: string) => !!renameState.path && samePath(renameState.path, path)

// Commit of the box: the state is cleared before anything else, so a failing rename never leaves it open.
export async function commitRenameBox(rows: { path: string }[]): Promise<void> {
  const path = renameState.path
  const text = renameState.text.trim()
  cancelRename()
  if (!path || !text) return
  const row = rows.find((r) => samePath(r.path, path))
  if (!row) return
  await commitRename(row.path, text, rows.map((r) => r.path))
}

// A plain click on the name of the only selected row renames it after 500 ms if it is still alone.
export function clickOnName(path: string, event: MouseEvent): void {
  if (event.shiftKey || event.ctrlKey || event.metaKey || isRenaming(path)) return
  const selected = explorerHooks.selectedPaths()
  if (selected.length !== 1 || !samePath(selected[0], path)) return
  cancelClickRename()
  clickTimer = setTimeout(() => {
    clickTimer = null
    const now = explorerHooks.selectedPaths()
    if (now.length === 1 && samePath(now[0], path)) startRename(path)
  }, 500)
}

// The part of the name selected when the box opens: a file's stem, else all of it.
export function initialSelection(name: string, isDir: boolean): [number, number] {
  const dot = name.lastIndexOf('.')
  return !isDir && dot > 0 ? [0, dot] : [0, name.length]
}
