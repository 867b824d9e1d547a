// The explorer page's file-command shortcuts: registered while the page is active, removed when it is not.
import { registerShortcutHandler, unregisterShortcutHandler } from '../../shortcuts/registry'
import { explorerHooks } from './explorerHooks'
import { copyPathCommand, copyToClipboard, deleteItems, newItemCommand, pasteCommand, undoCommand } from './fileCommands'

export interface FileCommandOptions {
  // Starts the inline rename of a row (the list owns the rename box).
  startRename?: (path: string) => void
}

export function activateFileCommands(options: FileCommandOptions = {}): () => void {
  const selected = () => explorerHooks.selectedPaths()
  const handlers: Record<string, () => void> = {
    'navigator.copy': () => void copyToClipboard(selected(), 'copy'),
    'navigator.cut': () => void copyToClipboard(selected(), 'cut'),
    'navigator.paste': () => void pasteCommand(),
    'navigator.rename': () => {
      const first = selected()[0]
      if (first) options.startRename?.(first)
    },
    'navigator.copyPath': () => {
      const first = selected()[0]
      if (first) void copyPathCommand(first)
    },
    'navigator.newFolder': () => void newItemCommand('folder'),
    'navigator.newFile': () => void newItemCommand('file'),
    'navigator.delete': () => void deleteItems(selected()),
    'navigator.deleteKey': () => void deleteItems(selected()),
    'navigator.deletePermanent': () => void deleteItems(selected(), { permanent: true }),
    'navigator.undo': () => void undoCommand(),
  }
  for (const [id, handler] of Object.entries(handlers)) registerShortcutHandler(id, handler)
  return () => {
    for (const id of Object.keys(handlers)) unregisterShortcutHandler(id)
  }
}
