import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import { actionChords, resetShortcutsForTests, setActionChords, shortcutOverrides } from '../../shortcuts/registry'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import ShortcutEditor from './ShortcutEditor.vue'
import { recordChord, shortcutRows } from './shortcutRows'

let sent: unknown[] = []
beforeEach(() => {
  sent = []
  i18n.global.locale.value = 'en'
  setTransportForTests(
    fakeTransport({
      shortcuts_overrides_set: (args) => {
        sent.push((args as { overrides: unknown }).overrides)
        return ok(null)
      },
    }).transport,
  )
})
afterEach(() => {
  setTransportForTests(null)
  resetShortcutsForTests()
  document.body.innerHTML = ''
})

const press = (init: KeyboardEventInit) => {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  document.body.dispatchEvent(event)
  return event
}

function mountEditor() {
  return mount(ShortcutEditor, {
    props: { values: { 'power.shortcutGuideEnabled': true }, saveSetting: vi.fn(async () => {}) },
    global: { plugins: [i18n] },
    attachTo: document.body,
  })
}

const row = (w: ReturnType<typeof mountEditor>, id: string) => w.find(`[data-row="${id}"]`)

describe('shortcut editor recording', () => {
  it('ignores lone modifiers, ends on Escape with any modifier, and records the next real chord', async () => {
    const w = mountEditor()
    await row(w, 'navigator.rename').find('[data-action="add"]').trigger('click')
    expect(row(w, 'navigator.rename').find('[data-testid="shortcut-recording"]').exists()).toBe(true)

    const escape = press({ key: 'Escape', ctrlKey: true })
    expect(escape.defaultPrevented).toBe(true)
    await nextTick()
    expect(row(w, 'navigator.rename').find('[data-testid="shortcut-recording"]').exists()).toBe(false)
    expect(sent).toEqual([])

    await row(w, 'navigator.rename').find('[data-action="add"]').trigger('click')
    press({ key: 'Shift', shiftKey: true })
    await nextTick()
    expect(row(w, 'navigator.rename').find('[data-testid="shortcut-recording"]').exists()).toBe(true)
    press({ key: 'F2', shiftKey: true })
    await nextTick()
    expect(actionChords('navigator.rename')).toEqual([{ key: 'f2' }, { key: 'f2', shift: true }])
    expect(row(w, 'navigator.rename').text()).toContain('Shift+F2')
    expect(row(w, 'navigator.rename').text()).toContain(i18n.global.t('shortcuts.overridden'))
    await vi.waitFor(() => expect(sent).toEqual([{ 'navigator.rename': [{ key: 'f2' }, { key: 'f2', shift: true }] }]))
    w.unmount()
  })

  it('keeps recording after a refused chord and names the owner of a conflict', async () => {
    const w = mountEditor()
    await row(w, 'navigator.goUp').find('[data-action="add"]').trigger('click')
    press({ key: 'e', ctrlKey: true })
    await nextTick()
    // The notice sits in the row being recorded and names the owning action as the list shows it.
    const notice = row(w, 'navigator.goUp').find('[data-testid="shortcut-notice"]')
    expect(notice.text()).toBe(i18n.global.t('shortcuts.errorConflict', { id: row(w, 'navigator.folderSearch').find('.qfd-shortcut__label span').text() }))
    expect(notice.text()).not.toContain('navigator.folderSearch')
    expect(row(w, 'navigator.goUp').find('[data-testid="shortcut-recording"]').exists()).toBe(true)
    press({ key: 'Enter' })
    await nextTick()
    expect(row(w, 'navigator.goUp').find('[data-testid="shortcut-notice"]').text()).toBe(i18n.global.t('shortcuts.errorReserved'))
    press({ key: 'Enter', ctrlKey: true })
    await nextTick()
    expect(w.find('[data-testid="shortcut-notice"]').exists()).toBe(false)
    expect(actionChords('navigator.goUp')).toEqual([
      { alt: true, key: 'arrowup' },
      { ctrl: true, key: 'enter' },
    ])
    w.unmount()
  })

  it('replacing a chord with itself ends quietly; removing the last one leaves the row unbound until reset', async () => {
    const w = mountEditor()
    await row(w, 'navigator.rename').find('button.qfd-kbd').trigger('click')
    press({ key: 'F2' })
    await nextTick()
    expect(row(w, 'navigator.rename').find('[data-testid="shortcut-recording"]').exists()).toBe(false)
    expect(w.find('[data-testid="shortcut-notice"]').exists()).toBe(false)
    expect(shortcutOverrides()).toEqual({})

    await row(w, 'navigator.rename').find('.qfd-shortcut__remove').trigger('click')
    expect(row(w, 'navigator.rename').text()).toContain(i18n.global.t('shortcuts.unbound'))
    expect(row(w, 'navigator.rename').text()).toContain(i18n.global.t('shortcuts.overridden'))
    await row(w, 'navigator.rename').find('[data-action="reset"]').trigger('click')
    expect(row(w, 'navigator.rename').text()).not.toContain(i18n.global.t('shortcuts.overridden'))
    expect(actionChords('navigator.rename')).toEqual([{ key: 'f2' }])
    await vi.waitFor(() => expect(sent.at(-1)).toEqual({}))
    w.unmount()
  })

  it('shows fixed rows without buttons and raises the banner only for overridden conflicts', async () => {
    const w = mountEditor()
    expect(row(w, 'navigator.jumpTab3').findAll('button')).toHaveLength(0)
    expect(row(w, 'navigator.jumpTab3').text()).toContain(i18n.global.t('shortcuts.fixedGroup'))
    expect(w.find('.qfd-shortcuts__banner').exists()).toBe(false)
    // A stored map may hold a chord another row owns; the later row is then shadowed.
    void setActionChords('navigator.goUp', [{ ctrl: true, key: 'e' }])
    await nextTick()
    expect(w.find('.qfd-shortcuts__banner').exists()).toBe(true)
    const goUp = shortcutRows().find((r) => r.id === 'navigator.goUp')
    expect(goUp?.bindings).toEqual([{ chord: { ctrl: true, key: 'e' }, label: 'Ctrl+E', blockedBy: 'navigator.folderSearch' }])
    w.unmount()
  })
})

describe('recordChord', () => {
  it.each([
    ['navigator.rename', { key: 'tab' }, null, { kind: 'refused', reason: 'reserved', ownerId: '' }],
    ['navigator.rename', { key: 'backspace' }, null, { kind: 'refused', reason: 'reserved', ownerId: '' }],
    ['navigator.rename', { ctrl: true, key: '3' }, null, { kind: 'refused', reason: 'reserved', ownerId: '' }],
    ['navigator.rename', { alt: true, key: '`' }, null, { kind: 'refused', reason: 'reserved', ownerId: '' }],
    ['navigator.back', { ctrl: true, alt: true, key: 'arrowleft' }, 0, { kind: 'refused', reason: 'duplicate', ownerId: '' }],
    ['navigator.back', { alt: true, key: 'arrowleft' }, 0, { kind: 'unchanged' }],
    ['navigator.back', { key: 'f9' }, 1, { kind: 'save', chords: [{ alt: true, key: 'arrowleft' }, { key: 'f9' }, { key: 'browserback' }] }],
  ])('%s with %j at %s', (id, chord, index, expected) => {
    expect(recordChord(id, chord, index)).toEqual(expected)
  })

  it('keeps a row at eight chords', async () => {
    const eight = ['f7', 'f8', 'f9', 'f10', 'f11', 'f12', 'insert', 'home'].map((key) => ({ key, ctrl: true }))
    await setActionChords('navigator.rename', eight)
    const outcome = recordChord('navigator.rename', { key: 'end', ctrl: true }, null)
    expect(outcome.kind).toBe('save')
    if (outcome.kind === 'save') await setActionChords('navigator.rename', outcome.chords)
    expect(actionChords('navigator.rename')).toHaveLength(8)
  })
})

describe('shortcut editor conflict banner', () => {
  it('names the chords that several entries use and how many bindings an earlier one shadows', async () => {
    await setActionChords('navigator.rename', [{ key: 'e', ctrl: true }])
    const w = mountEditor()
    await nextTick()
    const banner = w.find('[role="alert"]')
    expect(banner.text()).toBe('Conflicting chords detected: Ctrl+E 1 binding is shadowed by an earlier registration')
    const cap = row(w, 'navigator.rename').find('.qfd-kbd')
    // The blocking entry is named as the list names its action, not by its id.
    const owner = row(w, 'navigator.folderSearch').find('.qfd-shortcut__label span').text()
    expect(owner).not.toBe('')
    expect(cap.attributes('title')).toBe(`Blocked by ${owner}`)
  })

  it('speaks the other languages with the same chords', async () => {
    await setActionChords('navigator.rename', [{ key: 'e', ctrl: true }])
    i18n.global.locale.value = 'de'
    const w = mountEditor()
    await nextTick()
    expect(w.find('[role="alert"]').text()).toContain('Widersprüchliche Tastenkombinationen erkannt: Ctrl+E')
    expect(w.find('[data-action="add"]').text()).toBe('Kombination hinzufügen')
  })
})
