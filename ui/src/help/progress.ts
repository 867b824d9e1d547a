// Which hints were seen and which tours were finished, kept under "qfd.help.progress.v1". The record is
// read once; every change writes it whole. After a storage failure the page keeps the progress in memory
// only and leaves the storage alone until it is loaded again.
import { reactive } from 'vue'

export const HELP_PROGRESS_KEY = 'qfd.help.progress.v1'

export interface HelpProgress {
  seen: string[]
  done: string[]
}

type ProgressStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>

const state = reactive<{ loaded: boolean; failed: boolean; progress: HelpProgress }>({
  loaded: false,
  failed: false,
  progress: { seen: [], done: [] },
})

let storageOverride: ProgressStorage | null | undefined

function storage(): ProgressStorage | null {
  if (storageOverride !== undefined) return storageOverride
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [])

export function parseHelpProgress(value: unknown): HelpProgress {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return { seen: [], done: [] }
  const record = value as Record<string, unknown>
  return { seen: texts(record.seen), done: texts(record.done) }
}

function ensureLoaded(): HelpProgress {
  if (state.loaded) return state.progress
  state.loaded = true
  if (state.failed) return state.progress
  const store = storage()
  if (!store) {
    state.failed = true
    return state.progress
  }
  try {
    const raw = store.getItem(HELP_PROGRESS_KEY)
    state.progress = raw === null ? { seen: [], done: [] } : parseHelpProgress(JSON.parse(raw))
  } catch {
    state.failed = true
    state.progress = { seen: [], done: [] }
  }
  return state.progress
}

function save(): void {
  if (state.failed) return
  try {
    storage()?.setItem(HELP_PROGRESS_KEY, JSON.stringify({ seen: state.progress.seen, done: state.progress.done }))
  } catch {
    state.failed = true
  }
}

export function helpProgress(): HelpProgress {
  return ensureLoaded()
}

export const isHintSeen = (entryId: string) => ensureLoaded().seen.includes(entryId)

export function markHintSeen(entryId: string): void {
  const p = ensureLoaded()
  if (p.seen.includes(entryId)) return
  p.seen.push(entryId)
  save()
}

export function markTourDone(tourId: string): void {
  const p = ensureLoaded()
  if (p.done.includes(tourId)) return
  p.done.push(tourId)
  save()
}

export function resetHelpProgress(): void {
  ensureLoaded()
  state.progress = { seen: [], done: [] }
  if (state.failed) return
  try {
    storage()?.removeItem(HELP_PROGRESS_KEY)
  } catch {
    state.failed = true
  }
}

// Tests start from a fresh page load, optionally with their own storage (null: none at all).
export function resetHelpProgressForTests(store?: ProgressStorage | null): void {
  storageOverride = store
  state.loaded = false
  state.failed = false
  state.progress = { seen: [], done: [] }
}
