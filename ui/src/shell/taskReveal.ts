// A click on a task row: show its result paths in the explorer, or open its target folder.
import { openDirInNavigator, revealItemsInNavigator } from '../explorer/locations'

export function revealTask(resultPaths: string[], destDir: string): void {
  if (resultPaths.length) void revealItemsInNavigator(resultPaths)
  else if (destDir) void openDirInNavigator(destDir)
}
