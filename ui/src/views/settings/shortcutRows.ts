// The shortcut editor's view of the registry: one row per action, its effective chords and which of
// them an earlier registration shadows, plus what a recorded chord does to a row.
import {
  DEFAULT_SHORTCUTS,
  actionChords,
  canonicalActionId,
  chordDisplayLabel,
  chordLabel,
  chordOwners,
  effectiveBindings,
  isFixedAction,
  shortcutOverrides,
  validateBinding,
  type Chord,
  type Overrides,
  type ShortcutEntry,
} from '../../shortcuts/registry'

export interface Binding {
  chord: Chord
  label: string
  blockedBy: string | null
}
export interface ShortcutRow {
  id: string
  labelKey: string
  configurable: boolean
  isOverridden: boolean
  bindings: Binding[]
}

const ROW_IDS: string[] = []
const LABEL_OF = new Map<string, string>()
for (const entry of DEFAULT_SHORTCUTS) {
  const id = canonicalActionId(entry.id) ?? entry.id
  if (!LABEL_OF.has(id)) {
    ROW_IDS.push(id)
    LABEL_OF.set(id, entry.labelKey)
  }
}

const rowIdOf = (entryId: string) => canonicalActionId(entryId.split('#')[0]) ?? entryId.split('#')[0]

// The catalog key of the action that owns an entry id, so that a notice names the action, not its id.
export const actionLabelKey = (entryId: string): string | undefined => LABEL_OF.get(rowIdOf(entryId))

export function shortcutRows(overrides: Overrides = shortcutOverrides()): ShortcutRow[] {
  const owners = chordOwners(effectiveBindings(overrides))
  return ROW_IDS.map((id) => {
    const configurable = !isFixedAction(id)
    const chords = actionChords(id) ?? []
    return {
      id,
      labelKey: LABEL_OF.get(id) as string,
      configurable,
      isOverridden: configurable && Object.hasOwn(overrides, id),
      bindings: chords.map((chord) => {
        const first = owners.get(chordLabel(chord))
        const owner = first && rowIdOf(first.id)
        return { chord, label: chordDisplayLabel(chord), blockedBy: owner && owner !== id ? owner : null }
      }),
    }
  })
}

export interface Conflict {
  chordLabel: string
  ids: string[]
}

export function shortcutConflicts(entries: readonly ShortcutEntry[]): Conflict[] {
  const byKey = new Map<string, string[]>()
  for (const entry of entries) {
    const key = chordLabel(entry.chord)
    byKey.set(key, [...(byKey.get(key) ?? []), entry.id])
  }
  return [...byKey].filter(([, ids]) => ids.length > 1).map(([key, ids]) => ({ chordLabel: key, ids }))
}

export function shadowedShortcutEntries(entries: readonly ShortcutEntry[]): { id: string; label: string; blockedBy: string | null }[] {
  const owners = chordOwners(entries)
  return entries.map((entry) => {
    const owner = owners.get(chordLabel(entry.chord))?.id
    return { id: entry.id, label: chordDisplayLabel(entry.chord), blockedBy: owner && owner !== entry.id ? owner : null }
  })
}

export type RecordOutcome =
  { kind: 'save'; chords: Chord[] } | { kind: 'unchanged' } | { kind: 'refused'; reason: 'reserved' | 'duplicate' | 'conflict' | 'unknown'; ownerId: string }

// What pressing `chord` while recording row `id` (replacing binding `index`, or adding) leads to.
export function recordChord(id: string, chord: Chord, index: number | null, overrides: Overrides = shortcutOverrides()): RecordOutcome {
  const current = actionChords(id) ?? []
  const check = validateBinding(id, chord, overrides)
  if (!check.ok) {
    if (check.reason === 'duplicate' && index !== null && current[index] && chordLabel(current[index]) === chordLabel(chord)) return { kind: 'unchanged' }
    return { kind: 'refused', reason: check.reason, ownerId: check.ownerId ?? '' }
  }
  const next = [...current]
  if (index !== null && index >= 0 && index < next.length) next[index] = chord
  else next.push(chord)
  return { kind: 'save', chords: next }
}

export const withoutChord = (id: string, chord: Chord): Chord[] => (actionChords(id) ?? []).filter((c) => chordLabel(c) !== chordLabel(chord))

export const REFUSAL_KEYS = {
  reserved: 'shortcuts.errorReserved',
  duplicate: 'shortcuts.errorDuplicate',
  conflict: 'shortcuts.errorConflict',
  unknown: 'shortcuts.errorUnknown',
} as const
