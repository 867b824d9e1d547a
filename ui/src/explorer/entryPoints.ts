// Automation entry points of the file flows on `window.__qfdFileFlows`: scripts that drive the page (the
// browser tests among them) reach the same commands as the list, the keyboard and the context menu. Only
// the test build's page installs them (__QFD_TEST_HOOKS__).
import { navigateTo, primaryPaneState } from './locations'
import { setSelection } from './selection'
import { dropOnTarget } from './dnd/dragDrop'
import type { Modifiers } from './dnd/dropRules'
import { undoStack } from '../taskCenter/fileOpsClient'
import { taskState } from '../taskCenter/taskStore'
import { commitRename } from './commands/fileCommands'
import { openExplorerContextMenu } from './contextMenu/explorerMenu'

export function installFileFlowEntryPoints(): void {
  const target = window as unknown as Record<string, unknown>
  target.__qfdFileFlows = {
    navigate: (location: string) => navigateTo(location),
    location: () => primaryPaneState.location,
    // How many steps can be undone: a script waits for it to know a command has finished.
    undoDepth: () => undoStack.length,
    // The task records' kinds and states, oldest first: a script waits on them for a task to have ended.
    tasks: () => taskState.tasks.map((r) => ({ kind: r.kind, status: r.status })),
    select: (paths: string[]) => setSelection(paths, paths[0] ?? null),
    rename: (path: string, text: string) =>
      commitRename(
        path,
        text,
        (primaryPaneState.listing?.entries ?? []).map((e) => e.path),
      ),
    openMenu: (entry: { path: string; name: string; kind: string }, x: number, y: number, baseDir?: string) =>
      openExplorerContextMenu(entry, x, y, { baseDir: baseDir ?? null }),
    // A drop of the given data onto a folder, as a drop event would bring it.
    drop: (folder: string, data: Record<string, string>, mods: Partial<Modifiers> = {}) => {
      const dataTransfer = new DataTransfer()
      for (const [type, value] of Object.entries(data)) dataTransfer.setData(type, value)
      const event = new DragEvent('drop', { dataTransfer, cancelable: true, ...mods })
      return dropOnTarget(event, folder)
    },
  }
}
