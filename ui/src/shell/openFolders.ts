// Folders named on the program's command line (a folder opened with Quenfold from the desktop, or
// `quenfold DIR` in a terminal) open in tabs of the explorer: those of this start once the saved tabs are
// back, and those a later start hands over when the back end says so. One batch at a time, in order.
import { OPEN_FOLDERS_EVENT, takeOpenFolders } from '../ipc/app'
import { onEvent } from '../ipc/client'

export interface FolderOpener {
  // Resolves once the saved tabs are in, so a folder's tab is not replaced by them.
  ready(): Promise<void>
  open(path: string): Promise<void>
}

export function startOpenFolders(opener: FolderOpener): () => void {
  let chain = Promise.resolve()
  const takeAndOpen = () => {
    chain = chain.then(async () => {
      const taken = await takeOpenFolders()
      if (!taken.ok || !Array.isArray(taken.value) || taken.value.length === 0) return
      await opener.ready()
      for (const path of taken.value) {
        if (typeof path === 'string') await opener.open(path).catch(() => undefined)
      }
    })
    return chain
  }
  // Listening first: a hand-over between the two is then taken by one or the other.
  const stop = onEvent((name) => {
    if (name === OPEN_FOLDERS_EVENT) void takeAndOpen()
  })
  void takeAndOpen()
  return stop
}
