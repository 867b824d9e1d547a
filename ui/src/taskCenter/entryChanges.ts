// Entries an operation of the page removed or moved (a delete, a move, a rename), told to the views that
// list entries outside the explorer's panes (the global search's hits), so that none keeps showing an entry
// where it no longer is.
export interface EntryChange {
  removed: string[]
  moved: { from: string; to: string }[]
}

const listeners = new Set<(change: EntryChange) => void>()

export function onEntryChanges(listener: (change: EntryChange) => void): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}

export function announceEntryChanges(change: Partial<EntryChange>): void {
  const full: EntryChange = { removed: [...(change.removed ?? [])], moved: [...(change.moved ?? [])] }
  if (!full.removed.length && !full.moved.length) return
  for (const listener of [...listeners]) listener(full)
}
