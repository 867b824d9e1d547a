// The explorer page's file-command shortcuts: registered while the page is active, removed when it is not.
import { registerShortcutHandler, unregisterShortcutHandler } from '../../shortcuts/registry'
import { explorerHooks } from './explorerHooks'
import { deleteFromRecycleBin, inRecycleBin } from './recycleCommands'
import { copyPathCommand, copyToClipboard, deleteItems, newItemCommand, pasteCommand, undoCommand } from './fileCommands'

export interface FileCommandOptions {
  // Starts the inline rename of a row (the list owns the rename box).
  startRename?: (path: string) => void
}

export function activateFileCommands(options: FileCommandOptions = {}): () => void {
  const selected = () => explorerHooks.selectedPaths()
  // In the Recycle Bin delete is for good, and nothing is moved, pasted, created or renamed there.
  const outsideBin = (run: () => void) => () => {
    if (!inRecycleBin()) run()
  }
  const remove = (permanent: boolean) => () =>
    void (inRecycleBin() ? deleteFromRecycleBin(selected()) : deleteItems(selected(), permanent ? { permanent } : {}))
  const handlers: Record<string, () => void> = {
    'navigator.copy': () => void copyToClipboard(selected(), 'copy'),
    'navigator.cut': outsideBin(() => void copyToClipboard(selected(), 'cut')),
    'navigator.paste': outsideBin(() => void pasteCommand()),
    'navigator.rename': outsideBin(() => {
      const first = selected()[0]
      if (first) options.startRename?.(first)
    }),
    'navigator.copyPath': () => {
      const first = selected()[0]
      if (first) void copyPathCommand(first)
    },
    'navigator.newFolder': outsideBin(() => void newItemCommand('folder')),
    'navigator.newFile': outsideBin(() => void newItemCommand('file')),
    'navigator.delete': remove(false),
    'navigator.deleteKey': remove(false),
    'navigator.deletePermanent': remove(true),
    'navigator.undo': () => void undoCommand(),
  }
  for (const [id, handler] of Object.entries(handlers)) registerShortcutHandler(id, handler)
  return () => {
    for (const id of Object.keys(handlers)) unregisterShortcutHandler(id)
  }
}
