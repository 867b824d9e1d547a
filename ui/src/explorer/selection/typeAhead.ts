// Type-ahead: typing the first letters of a name selects the row; repeating one letter cycles.
import { pageCollator } from '../../i18n/pageLocale'

export const TYPE_AHEAD_RESET_MS = 1200

export interface TypeAheadState {
  buffer: string
  cycle: boolean
  lastAt: number
  lastMatchedIndex: number
}

export const initialTypeAhead = (): TypeAheadState => ({ buffer: '', cycle: false, lastAt: 0, lastMatchedIndex: -1 })

// The character a key adds to the buffer, or null when the key does not take part.
export function typeAheadChar(event: { key: string; isComposing?: boolean; keyCode?: number }): string | null {
  if (event.isComposing || event.keyCode === 229 || event.key === 'Process' || event.key === 'Unidentified') return null
  const points = [...event.key]
  if (points.length !== 1) return null
  const ch = points[0]
  if (!/^[\p{L}\p{N} `]$/u.test(ch)) return null
  return ch.toLocaleLowerCase()
}

export function pushTypeAhead(state: TypeAheadState, ch: string, now: number): void {
  if (now - state.lastAt > TYPE_AHEAD_RESET_MS) {
    state.buffer = ch
    state.cycle = false
    state.lastMatchedIndex = -1
  } else if ([...state.buffer].length === 1 && state.buffer === ch) {
    state.cycle = true
  } else {
    state.buffer += ch
    state.cycle = false
    state.lastMatchedIndex = -1
  }
  state.lastAt = now
}

const baseCollator = () => pageCollator('base')

export function nameStartsWith(name: string, buffer: string): boolean {
  const want = [...buffer].length
  const head = [...name].slice(0, want).join('')
  return baseCollator().compare(head, buffer) === 0
}

// The index of the row the buffer matches, searching from the top or, when cycling, after the last match.
export function findTypeAheadMatch(names: readonly string[], state: TypeAheadState): number {
  if (!names.length || !state.buffer) return -1
  if (!state.cycle) return names.findIndex((n) => nameStartsWith(n, state.buffer))
  const start = state.lastMatchedIndex
  for (let step = 1; step <= names.length; step++) {
    const i = (start + step + names.length) % names.length
    if (nameStartsWith(names[i], state.buffer)) return i
  }
  return -1
}

// Feeds one key; answers the matched index (and remembers it) or -1.
export function typeAheadKey(state: TypeAheadState, names: readonly string[], ch: string, now: number): number {
  if (!names.length) return -1
  pushTypeAhead(state, ch, now)
  const i = findTypeAheadMatch(names, state)
  if (i >= 0) state.lastMatchedIndex = i
  return i
}

export const monotonicNow = () => (typeof performance !== 'undefined' && performance.now ? performance.now() : Date.now())
