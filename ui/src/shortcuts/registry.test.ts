import { afterEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../ipc/client'
import { fakeTransport, ok } from '../testing/fakeTransport'
import {
  actionChordLabels,
  chordDisplayLabel,
  chordFromKeyEvent,
  DEFAULT_SHORTCUTS,
  dispatchShortcut,
  effectiveBindings,
  LEGACY_OVERRIDES_KEY,
  loadShortcutOverrides,
  registerShortcutHandler,
  resetShortcutsForTests,
  sanitizeOverrides,
  setActionChords,
  validateBinding,
} from './registry'

afterEach(() => {
  setTransportForTests(null)
  resetShortcutsForTests()
  localStorage.clear()
  document.body.innerHTML = ''
})

const key = (init: KeyboardEventInit, target: EventTarget = document.body) => {
  const event = new KeyboardEvent('keydown', { bubbles: true, ...init })
  Object.defineProperty(event, 'target', { value: target })
  return event
}

describe('shortcut registry', () => {
  it('carries 63 entries and labels chords', () => {
    expect(DEFAULT_SHORTCUTS).toHaveLength(63)
    expect(actionChordLabels('navigator.back')).toEqual(['Alt+←', 'Ctrl+Alt+←', 'BrowserBack'])
    expect(chordDisplayLabel({ ctrl: true, shift: true, key: 'p' }, true)).toBe('⌘+⇧+P')
  })

  it.each([
    ['navigator.refresh', { ctrl: true, key: 't' }, { ok: false, reason: 'conflict', ownerId: 'navigator.newTab' }],
    ['navigator.refresh', { alt: true, key: '3' }, { ok: false, reason: 'reserved' }],
    ['navigator.refresh', { key: 'enter' }, { ok: false, reason: 'reserved' }],
    ['navigator.refresh', { key: 'f5' }, { ok: false, reason: 'duplicate' }],
    ['navigator.refreshCtrlR', { key: 'f9' }, { ok: false, reason: 'unknown' }],
    ['navigator.jumpTab1', { key: 'f9' }, { ok: false, reason: 'unknown' }],
    ['navigator.refresh', { key: 'f9' }, { ok: true }],
  ])('%s with %j', (id, chord, expected) => {
    expect(validateBinding(id, chord, {})).toEqual(expected)
  })

  it('an empty override leaves the action without a chord; fixed actions keep theirs', () => {
    const entries = effectiveBindings({ 'navigator.refresh': [], 'navigator.jumpTab1': [{ key: 'f9' }] })
    expect(entries.some((e) => e.id.startsWith('navigator.refresh'))).toBe(false)
    expect(entries.find((e) => e.id === 'navigator.jumpTab1')?.chord).toEqual({ ctrl: true, key: '1' })
  })

  it('sanitises stored overrides', () => {
    const nine = Array.from({ length: 9 }, (_, i) => ({ key: `f${i + 1}` }))
    expect(sanitizeOverrides({ a: nine, b: [{ key: '' }, { key: 'x', ctrl: 'yes' }, { key: 'y', ctrl: false }, { key: 'y' }], c: 'no' })).toEqual({
      a: nine.slice(0, 8),
      b: [{ key: 'y' }],
    })
    expect(sanitizeOverrides([])).toEqual({})
  })

  it('moves legacy overrides to the back end once', async () => {
    const sent: unknown[] = []
    const { transport } = fakeTransport({
      shortcuts_overrides_get: () => ok({ version: 1, overrides: {} }),
      shortcuts_overrides_set: (args) => {
        sent.push(args)
        return ok(args)
      },
    })
    setTransportForTests(transport)
    localStorage.setItem(LEGACY_OVERRIDES_KEY, JSON.stringify({ 'navigator.refresh': Array.from({ length: 9 }, (_, i) => ({ key: `f${i + 1}` })) }))
    await loadShortcutOverrides()
    expect(sent).toHaveLength(1)
    expect((sent[0] as { overrides: Record<string, unknown[]> }).overrides['navigator.refresh']).toHaveLength(8)
    expect(localStorage.getItem(LEGACY_OVERRIDES_KEY)).toBeNull()
  })

  it('dispatches by chord, respecting fields, selections and overrides', async () => {
    setTransportForTests(fakeTransport({ shortcuts_overrides_set: (a) => ok(a) }).transport)
    const ran: string[] = []
    for (const id of ['commandPanel.toggle', 'navigator.refresh', 'navigator.selectAll', 'navigator.copy']) registerShortcutHandler(id, () => ran.push(id))
    const input = document.body.appendChild(document.createElement('input'))

    expect(dispatchShortcut(key({ key: '`', code: 'Backquote' }))).toBe(true)
    expect(dispatchShortcut(key({ key: '`', code: 'Backquote' }, input))).toBe(false)
    expect(dispatchShortcut(key({ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true }, input))).toBe(true)
    expect(dispatchShortcut(key({ key: 'a', code: 'KeyA', ctrlKey: true }, input))).toBe(false)
    expect(dispatchShortcut(key({ key: 'F5', code: 'F5' }))).toBe(true)
    expect(dispatchShortcut(key({ key: 'F5', code: 'F5', shiftKey: true }))).toBe(false)

    const text = document.body.appendChild(document.createElement('p'))
    text.textContent = 'some words'
    window.getSelection()?.selectAllChildren(text)
    expect(dispatchShortcut(key({ key: 'c', code: 'KeyC', ctrlKey: true }))).toBe(false)
    window.getSelection()?.removeAllRanges()

    await setActionChords('navigator.refresh', [])
    expect(dispatchShortcut(key({ key: 'F5', code: 'F5' }))).toBe(false)
    expect(dispatchShortcut(key({ key: 'r', code: 'KeyR', ctrlKey: true }))).toBe(false)
    expect(ran).toEqual(['commandPanel.toggle', 'commandPanel.toggle', 'navigator.refresh'])
  })

  it('reads digits from the physical key and ignores lone modifiers', () => {
    expect(chordFromKeyEvent(key({ key: '!', code: 'Digit1', shiftKey: true }))).toEqual({ shift: true, key: '1' })
    expect(chordFromKeyEvent(key({ key: 'Control', code: 'ControlLeft', ctrlKey: true }))).toBeNull()
    expect(chordFromKeyEvent(key({ key: ' ', code: 'Space' }))).toEqual({ key: 'space' })
    expect(chordFromKeyEvent(key({ key: '?', code: 'Slash', ctrlKey: true, shiftKey: true }))).toEqual({ ctrl: true, shift: true, key: '/' })
  })

  it('matches Shift+punctuation by the physical key', () => {
    const ran: string[] = []
    for (const id of ['view.shortcuts', 'view.settings']) registerShortcutHandler(id, () => ran.push(id))
    expect(dispatchShortcut(key({ key: '?', code: 'Slash', ctrlKey: true, shiftKey: true }))).toBe(true)
    expect(dispatchShortcut(key({ key: ',', code: 'Comma', ctrlKey: true }))).toBe(true)
    expect(dispatchShortcut(key({ key: '?', code: 'Slash', ctrlKey: true }))).toBe(false)
    expect(ran).toEqual(['view.shortcuts', 'view.settings'])
  })
})
