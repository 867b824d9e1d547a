// Text boxes that save what the user typed while the user may go on typing: the answer of a save (or of
// any other request) that was sent before the newest keystrokes never puts its value back over them, and
// the saves of one setting go out one after another, so the last text typed is the one stored.
import { reactive } from 'vue'

// Boxes drawn from stored values (`:value`) that save when a change is committed (Enter, leaving the box).
// Vue writes the bound value into a box at every redraw of its component, so without a draft any answer
// that redraws the page would put the stored text over what is being typed. While a box has typing of its
// own it is drawn from that typing; it follows the stored value again once the save of its last typing has
// answered (then the stored value is that text, or the stored value after a failure) or, with nothing to
// save, when the user leaves it.
export function useFieldDrafts() {
  const drafts = reactive(new Map<string, string>())
  // Keystrokes per box, to tell whether the user typed after a save was sent.
  const typing = new Map<string, number>()
  // Saves per box that have not answered yet.
  const pending = new Map<string, number>()

  const shown = (id: string, stored: string): string => drafts.get(id) ?? stored

  function typed(id: string, text: string): void {
    drafts.set(id, text)
    typing.set(id, (typing.get(id) ?? 0) + 1)
  }

  // Saves the committed text of a box; its answer hands the box back to the stored value only when the
  // user has not typed since.
  async function commit<T>(id: string, text: string, save: () => Promise<T>): Promise<T> {
    drafts.set(id, text)
    const seen = typing.get(id) ?? 0
    pending.set(id, (pending.get(id) ?? 0) + 1)
    try {
      return await save()
    } finally {
      const left = (pending.get(id) ?? 1) - 1
      if (left > 0) pending.set(id, left)
      else pending.delete(id)
      if ((typing.get(id) ?? 0) === seen) drafts.delete(id)
    }
  }

  // The user left a box without a change to commit: unless a save of it is still out, it shows the stored
  // value again.
  function left(id: string): void {
    if (!pending.has(id)) drafts.delete(id)
  }

  const saving = (id: string): boolean => pending.has(id)

  return { shown, typed, commit, left, saving }
}

// For a field bound with v-model: remembers what it holds when a request is sent, and tells after the
// answer whether it still holds that. An answer writes into the field only then, so it never replaces what
// the user typed while the request was out.
export function unchangedSince<T>(read: () => T): () => boolean {
  const then = JSON.stringify(read())
  return () => JSON.stringify(read()) === then
}

// Saves in lanes: the tasks of one lane (one setting) run one after another in the order they were asked
// for, each once the one before has answered, while lanes run side by side. Two saves of one setting in
// flight at once could be stored in either order; in a lane the last one asked for is the one stored.
export function createSaveLanes() {
  const tails = new Map<string, Promise<unknown>>()

  function run<T>(lane: string, task: () => Promise<T>): Promise<T> {
    const result = (tails.get(lane) ?? Promise.resolve()).then(task)
    // The next task waits for this one however it ends; its failure stays the caller's.
    const tail = result.catch(() => undefined)
    tails.set(lane, tail)
    void tail.then(() => {
      if (tails.get(lane) === tail) tails.delete(lane)
    })
    return result
  }

  const busy = (lane: string): boolean => tails.has(lane)

  return { run, busy }
}
