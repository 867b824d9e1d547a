// Folders an operation of ours changed, announced once the panes list them afresh: the folder tree reads
// the children of those folders again, so no view keeps a folder as it was before.
import { reactive } from 'vue'
import { locationKey } from '../../platform/locationRules'

export const folderChanges = reactive<{ keys: string[]; tick: number }>({ keys: [], tick: 0 })

export function announceFolderChanges(dirs: readonly string[]): void {
  const keys = [...new Set(dirs.map(locationKey).filter(Boolean))]
  if (!keys.length) return
  folderChanges.keys = keys
  folderChanges.tick++
}
