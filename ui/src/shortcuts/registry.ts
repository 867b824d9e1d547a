// The one registry of keyboard shortcuts: default chords, the user's overrides (kept by the back end),
// conflict checks, labels and the key-down dispatcher.
import { ref } from 'vue'
import { shortcutsOverridesGet, shortcutsOverridesSet } from '../ipc/settings'
import { noteBootIssue } from '../boot/bootIssues'
import { isMacPlatform } from '../platform/platformCapabilities'

export interface Chord {
  ctrl?: boolean
  shift?: boolean
  alt?: boolean
  meta?: boolean
  key: string
}
export interface ShortcutEntry {
  id: string
  labelKey: string
  chord: Chord
  scope: 'global' | 'navigator'
  allowInEditable?: boolean
}
export type Overrides = Record<string, Chord[]>

const c = (spec: string): Chord => {
  const parts = spec.split('+')
  const key = parts.pop() as string
  const chord: Chord = { key }
  for (const m of parts) chord[m as 'ctrl' | 'shift' | 'alt' | 'meta'] = true
  return chord
}
const item = (name: string) => `shortcuts.items.${name}`
const e = (id: string, labelKey: string, chord: string, scope: 'global' | 'navigator' = 'global', allowInEditable = false): ShortcutEntry =>
  allowInEditable ? { id, labelKey, chord: c(chord), scope, allowInEditable } : { id, labelKey, chord: c(chord), scope }

export const DEFAULT_SHORTCUTS: readonly ShortcutEntry[] = [
  e('commandPanel.toggle', item('commandPanelToggle'), 'ctrl+shift+p'),
  e('commandPanel.toggleBacktick', item('commandPanelToggle'), '`'),
  e('commandPanel.voiceToggle', item('voiceToggle'), 'ctrl+m', 'global', true),
  e('discovery.globalSearch', item('discoveryGlobalSearch'), 'ctrl+shift+f'),
  e('navigator.folderSearch', item('navigatorFolderSearch'), 'ctrl+e'),
  e('navigator.folderSearchF3', item('navigatorFolderSearch'), 'f3'),
  e('navigator.folderSearchCtrlF', item('navigatorFolderSearch'), 'ctrl+f'),
  e('navigator.goUp', item('navigatorGoUp'), 'alt+arrowup'),
  e('navigator.back', item('navigatorBack'), 'alt+arrowleft'),
  e('navigator.backCtrlAlt', item('navigatorBack'), 'ctrl+alt+arrowleft'),
  e('navigator.backBrowser', item('navigatorBack'), 'browserback'),
  e('navigator.forward', item('navigatorForward'), 'alt+arrowright'),
  e('navigator.forwardCtrlAlt', item('navigatorForward'), 'ctrl+alt+arrowright'),
  e('navigator.forwardBrowser', item('navigatorForward'), 'browserforward'),
  e('navigator.newTab', item('navigatorNewTab'), 'ctrl+t'),
  e('navigator.nextTabGroup', item('navigatorNextTabGroup'), 'ctrl+tab'),
  e('navigator.prevTabGroup', item('navigatorPrevTabGroup'), 'ctrl+shift+tab'),
  e('navigator.closeTab', item('navigatorCloseTab'), 'ctrl+w', 'navigator'),
  e('navigator.copy', item('navigatorCopy'), 'ctrl+c'),
  e('navigator.cut', item('navigatorCut'), 'ctrl+x'),
  e('navigator.paste', item('navigatorPaste'), 'ctrl+v'),
  e('navigator.rename', item('navigatorRename'), 'f2'),
  e('navigator.copyPath', item('navigatorCopyPath'), 'ctrl+shift+c'),
  e('navigator.newFolder', item('navigatorNewFolder'), 'ctrl+shift+n'),
  e('navigator.newFile', item('navigatorNewFile'), 'ctrl+alt+n'),
  e('navigator.refresh', item('navigatorRefresh'), 'f5'),
  e('navigator.refreshCtrlR', item('navigatorRefresh'), 'ctrl+r'),
  e('navigator.delete', item('navigatorDelete'), 'ctrl+d'),
  e('navigator.deleteKey', item('navigatorDelete'), 'delete'),
  e('navigator.deletePermanent', item('navigatorDeletePermanent'), 'shift+delete'),
  e('navigator.selectAll', item('navigatorSelectAll'), 'ctrl+a'),
  e('navigator.undo', item('navigatorUndo'), 'ctrl+z'),
  e('navigator.previewBridge', item('navigatorPreviewBridge'), 'space', 'navigator'),
  e('navigator.properties', item('navigatorProperties'), 'alt+enter', 'navigator'),
  e('navigator.previewPane', item('navigatorPreviewPane'), 'alt+p', 'navigator'),
  e('navigator.detailsPane', item('navigatorDetailsPane'), 'shift+alt+p', 'navigator'),
  e('chrome.focusAddress', item('focusAddress'), 'ctrl+l'),
  e('chrome.focusAddressAltD', item('focusAddress'), 'alt+d'),
  e('chrome.focusAddressF4', item('focusAddress'), 'f4'),
  e('chrome.focusCycle', item('focusCycle'), 'f6'),
  e('chrome.focusCycleReverse', item('focusCycleReverse'), 'shift+f6'),
  e('view.settings', item('openSettings'), 'ctrl+,'),
  e('view.shortcuts', item('openShortcutList'), 'ctrl+shift+/'),
  e('view.work-groups', item('openWorkGroups'), 'alt+n'),
  ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => e(`navigator.jumpTab${n}`, item(`navigatorJumpTab${n}`), `ctrl+${n}`, 'navigator')),
  ...[0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => e(`workGroup.switch${n}`, item(`workGroupSwitch${n}`), n === 0 ? 'alt+`' : `alt+${n}`)),
]

// Actions: entries that share a label key; the first entry's id names the action, the rest are aliases.
interface Action {
  id: string
  labelKey: string
  entries: ShortcutEntry[]
}
const ACTIONS: Action[] = []
const ACTION_OF = new Map<string, Action>()
for (const entry of DEFAULT_SHORTCUTS) {
  let action = ACTIONS.find((a) => a.labelKey === entry.labelKey)
  if (!action) ACTIONS.push((action = { id: entry.id, labelKey: entry.labelKey, entries: [] }))
  action.entries.push(entry)
  ACTION_OF.set(entry.id, action)
}

export const isFixedAction = (id: string) => /^navigator\.jumpTab[1-9]$|^workGroup\.switch[0-9]$/.test(id)
export const canonicalActionId = (id: string) => ACTION_OF.get(id)?.id ?? null

const KEY_LABELS: Record<string, string> = {
  arrowup: '↑',
  arrowdown: '↓',
  arrowleft: '←',
  arrowright: '→',
  escape: 'Esc',
  enter: 'Enter',
  space: 'Space',
  tab: 'Tab',
  ',': ',',
  delete: 'Delete',
  backspace: 'Backspace',
  insert: 'Insert',
  home: 'Home',
  end: 'End',
  pageup: 'PageUp',
  pagedown: 'PageDown',
  browserback: 'BrowserBack',
  browserforward: 'BrowserForward',
}

export function chordLabel(chord: Chord): string {
  const parts: string[] = []
  if (chord.ctrl) parts.push('Ctrl')
  if (chord.shift) parts.push('Shift')
  if (chord.alt) parts.push('Alt')
  if (chord.meta) parts.push('Meta')
  const key = chord.key
  parts.push(KEY_LABELS[key] ?? (/^f\d{1,2}$/.test(key) || key.length === 1 ? key.toUpperCase() : key))
  return parts.join('+')
}

// The label shown to the user; on a mac-like host the modifiers take their symbols.
export function chordDisplayLabel(chord: Chord, mac = isMacPlatform()): string {
  if (!mac) return chordLabel(chord)
  return chordLabel(chord)
    .split('+')
    .map((p, i, all) => (i === all.length - 1 ? p : p === 'Ctrl' || p === 'Meta' ? '⌘' : p === 'Alt' ? '⌥' : p === 'Shift' ? '⇧' : p))
    .join('+')
}

const MODIFIERS = ['ctrl', 'shift', 'alt', 'meta'] as const

function cleanChord(value: unknown): Chord | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const v = value as Record<string, unknown>
  if (typeof v.key !== 'string' || v.key.length < 1 || v.key.length > 24) return null
  const chord: Chord = { key: v.key }
  for (const m of MODIFIERS) {
    if (v[m] !== undefined && typeof v[m] !== 'boolean') return null
    if (v[m] === true) chord[m] = true
  }
  return chord
}

function uniqueChords(list: readonly Chord[]): Chord[] {
  const seen = new Set<string>()
  const out: Chord[] = []
  for (const chord of list) {
    const label = chordLabel(chord)
    if (seen.has(label)) continue
    seen.add(label)
    out.push(chord)
    if (out.length === 8) break
  }
  return out
}

export function sanitizeOverrides(value: unknown): Overrides {
  const out: Overrides = {}
  if (!value || typeof value !== 'object' || Array.isArray(value)) return out
  for (const [id, list] of Object.entries(value as Record<string, unknown>)) {
    if (!Array.isArray(list)) continue
    out[id] = uniqueChords(list.map(cleanChord).filter((x): x is Chord => x !== null))
  }
  return out
}

function chordsOfAction(action: Action, overrides: Overrides): Chord[] {
  if (!isFixedAction(action.id) && Object.hasOwn(overrides, action.id)) return overrides[action.id]
  return action.entries.map((x) => x.chord)
}

export function effectiveBindings(overrides: Overrides): ShortcutEntry[] {
  if (Object.keys(overrides).length === 0) return [...DEFAULT_SHORTCUTS]
  const out: ShortcutEntry[] = []
  for (const action of ACTIONS) {
    chordsOfAction(action, overrides).forEach((chord, i) => {
      const first = action.entries[0]
      const id = i < action.entries.length ? action.entries[i].id : `${action.id}#${i}`
      const entry: ShortcutEntry = { id, labelKey: action.labelKey, chord, scope: first.scope }
      if (i === 0 && first.allowInEditable) entry.allowInEditable = true
      out.push(entry)
    })
  }
  return out
}

export function chordOwners(entries: readonly ShortcutEntry[]): Map<string, ShortcutEntry> {
  const owners = new Map<string, ShortcutEntry>()
  for (const entry of entries) {
    const label = chordLabel(entry.chord)
    if (!owners.has(label)) owners.set(label, entry)
  }
  return owners
}

const RESERVED_PLAIN = new Set(['escape', 'enter', 'tab', 'backspace'])
export type Validation = { ok: true } | { ok: false; reason: 'unknown' | 'reserved' | 'duplicate' | 'conflict'; ownerId?: string }

export function validateBinding(id: string, chord: Chord, overrides: Overrides = state.overrides): Validation {
  const action = ACTION_OF.get(id)
  if (!action || action.id !== id || isFixedAction(id)) return { ok: false, reason: 'unknown' }
  const label = chordLabel(chord)
  const plain = !chord.ctrl && !chord.shift && !chord.alt && !chord.meta
  const fixedLabels = ACTIONS.filter((a) => isFixedAction(a.id)).flatMap((a) => a.entries.map((x) => chordLabel(x.chord)))
  if ((plain && RESERVED_PLAIN.has(chord.key)) || fixedLabels.includes(label)) return { ok: false, reason: 'reserved' }
  if (chordsOfAction(action, overrides).some((x) => chordLabel(x) === label)) return { ok: false, reason: 'duplicate' }
  const owner = chordOwners(effectiveBindings(overrides)).get(label)
  const ownerAction = owner ? canonicalActionId(owner.id.split('#')[0]) : null
  if (ownerAction && ownerAction !== id) return { ok: false, reason: 'conflict', ownerId: ownerAction }
  return { ok: true }
}

const LONE_MODIFIERS = new Set(['control', 'ctrl', 'shift', 'alt', 'altgraph', 'meta', 'os', 'capslock', 'numlock'])

// Punctuation keys that Shift turns into another character on common layouts (Shift+/ reports "?"): such a
// chord is matched by the physical key, so that Ctrl+Shift+/ works wherever the key sits.
const PUNCTUATION_CODES: Record<string, string> = { '`': 'Backquote', '/': 'Slash', ',': 'Comma' }
const CODE_PUNCTUATION: Record<string, string> = Object.fromEntries(Object.entries(PUNCTUATION_CODES).map(([k, v]) => [v, k]))

function eventKey(event: KeyboardEvent, wanted: string): string {
  if (/^\d$/.test(wanted)) {
    const m = /^(?:Digit|Numpad)(\d)$/.exec(event.code)
    if (m) return m[1]
  }
  if (PUNCTUATION_CODES[wanted] !== undefined && event.code === PUNCTUATION_CODES[wanted]) return wanted
  const key = event.key.toLowerCase()
  return key === ' ' ? 'space' : key
}

export function chordFromKeyEvent(event: KeyboardEvent): Chord | null {
  if (event.isComposing || LONE_MODIFIERS.has(event.key.toLowerCase())) return null
  const digit = /^(?:Digit|Numpad)(\d)$/.exec(event.code)
  const typed = event.key.toLowerCase() === ' ' ? 'space' : event.key.toLowerCase()
  const key = digit ? digit[1] : (CODE_PUNCTUATION[event.code] ?? typed)
  const chord: Chord = { key }
  if (event.ctrlKey) chord.ctrl = true
  if (event.shiftKey) chord.shift = true
  if (event.altKey) chord.alt = true
  if (event.metaKey) chord.meta = true
  return chord
}

export function chordMatches(chord: Chord, event: KeyboardEvent, mac = isMacPlatform()): boolean {
  if (event.isComposing) return false
  const ctrl = mac ? event.metaKey : event.ctrlKey
  const meta = mac ? event.ctrlKey : event.metaKey
  if (!!chord.ctrl !== ctrl || !!chord.meta !== meta || !!chord.shift !== event.shiftKey || !!chord.alt !== event.altKey) return false
  return eventKey(event, chord.key) === chord.key
}

// The page's state: the overrides, a version counter that refreshes labels, the handlers.
const state = { overrides: {} as Overrides, lastSent: '{}', saving: Promise.resolve() as Promise<unknown> }
export const shortcutsVersion = ref(0)
let ownersCache: { version: number; owners: Map<string, ShortcutEntry> } | null = null
const handlers = new Map<string, () => void>()

export const shortcutOverrides = () => state.overrides

function changed(): void {
  shortcutsVersion.value++
  ownersCache = null
}

function save(): Promise<unknown> {
  const text = JSON.stringify(state.overrides)
  if (text === state.lastSent) return state.saving
  state.lastSent = text
  const overrides = state.overrides
  state.saving = state.saving.then(() => shortcutsOverridesSet(overrides)).catch(() => {})
  return state.saving
}

export const LEGACY_OVERRIDES_KEY = 'qfd.shortcutOverrides.v1'

function legacyStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

export async function loadShortcutOverrides(): Promise<void> {
  const storage = legacyStorage()
  const r = await shortcutsOverridesGet()
  if (!r.ok) {
    noteBootIssue('shortcut overrides', r.error)
    changed()
    return
  }
  const answer = r.value as { overrides?: unknown } | null
  const fromBackEnd = sanitizeOverrides(answer && typeof answer === 'object' && 'overrides' in answer ? answer.overrides : answer)
  if (Object.keys(fromBackEnd).length > 0) {
    state.overrides = fromBackEnd
    state.lastSent = JSON.stringify(fromBackEnd)
    try {
      storage?.removeItem(LEGACY_OVERRIDES_KEY)
    } catch {
      // Storage failures are never errors.
    }
  } else {
    let legacy: Overrides = {}
    try {
      const raw = storage?.getItem(LEGACY_OVERRIDES_KEY)
      legacy = raw ? sanitizeOverrides(JSON.parse(raw)) : {}
    } catch {
      legacy = {}
    }
    state.overrides = legacy
    if (Object.keys(legacy).length > 0) {
      await save()
      try {
        storage?.removeItem(LEGACY_OVERRIDES_KEY)
      } catch {
        // As above.
      }
    }
  }
  changed()
}

export function setActionChords(id: string, chords: Chord[]): Promise<unknown> {
  state.overrides = sanitizeOverrides({ ...state.overrides, [id]: uniqueChords(chords) })
  changed()
  return save()
}

export function resetActionChords(id: string): Promise<unknown> {
  if (Object.hasOwn(state.overrides, id)) {
    const next = { ...state.overrides }
    delete next[id]
    state.overrides = next
    changed()
  }
  return save()
}

export function resetAllChords(): Promise<unknown> {
  state.overrides = {}
  changed()
  return save()
}

export function actionChords(id: string): Chord[] | null {
  const action = ACTION_OF.get(id)
  return action ? chordsOfAction(action, state.overrides) : null
}
export const actionChordLabels = (id: string) => (actionChords(id) ?? []).map((x) => chordDisplayLabel(x))

const ARIA_KEYS: Record<string, string> = {
  arrowup: 'ArrowUp',
  arrowdown: 'ArrowDown',
  arrowleft: 'ArrowLeft',
  arrowright: 'ArrowRight',
  escape: 'Escape',
  enter: 'Enter',
  tab: 'Tab',
  space: 'Space',
}

// The chords of an action in the form of the aria-keyshortcuts attribute, several separated by a blank.
export function ariaKeyShortcuts(id: string, mac = isMacPlatform()): string {
  return (actionChords(id) ?? [])
    .map((chord) => {
      const parts: string[] = []
      if (chord.ctrl) parts.push(mac ? 'Meta' : 'Control')
      if (chord.shift) parts.push('Shift')
      if (chord.alt) parts.push('Alt')
      if (chord.meta) parts.push('Meta')
      parts.push(ARIA_KEYS[chord.key] ?? (/^f\d{1,2}$/.test(chord.key) ? chord.key.toUpperCase() : chord.key))
      return parts.join('+')
    })
    .join(' ')
}

export function registerShortcutHandler(id: string, handler: () => void): void {
  handlers.set(id, handler)
}
export function unregisterShortcutHandler(id: string): void {
  handlers.delete(id)
}

// A text field or editable region, where plain keys are typing.
export function inEditable(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null
  if (!el || typeof el.closest !== 'function') return false
  return ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable || !!el.closest('[contenteditable=""],[contenteditable="true"]')
}

export function dispatchShortcut(event: KeyboardEvent): boolean {
  if (!ownersCache || ownersCache.version !== shortcutsVersion.value)
    ownersCache = { version: shortcutsVersion.value, owners: chordOwners(effectiveBindings(state.overrides)) }
  const editable = inEditable(event.target)
  for (const entry of ownersCache.owners.values()) {
    if (!chordMatches(entry.chord, event)) continue
    const baseId = entry.id.split('#')[0]
    const actionId = canonicalActionId(baseId) ?? baseId
    const modified = !!(entry.chord.ctrl || entry.chord.alt || entry.chord.meta || entry.chord.shift)
    const paletteLike = (actionId === 'commandPanel.toggle' || actionId === 'discovery.globalSearch') && modified
    if (editable && !entry.allowInEditable && !paletteLike) continue
    if ((actionId === 'navigator.copy' || actionId === 'navigator.cut') && (window.getSelection()?.toString() ?? '') !== '') continue
    const handler = handlers.get(actionId) ?? handlers.get(entry.id)
    if (!handler) return false
    handler()
    return true
  }
  return false
}

export function resetShortcutsForTests(): void {
  state.overrides = {}
  state.lastSent = '{}'
  state.saving = Promise.resolve()
  handlers.clear()
  changed()
}

// The handler registered for an action, for callers that run an action without a key event.
export const shortcutHandler = (id: string): (() => void) | undefined => handlers.get(id)
