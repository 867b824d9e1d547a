import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { toasts } from '../components/hosts/toasts'
import { i18n } from '../i18n'
import { setTransportForTests } from '../ipc/client'
import { dispatchShortcut } from '../shortcuts/registry'
import { rememberSettingsDocument, resetSettingsCacheForTests } from '../stores/settingsCache'
import { voiceBackend } from '../testing/voiceBackend'
import { resetVoiceClientForTests } from '../voice/client'
import CommandPanel from './CommandPanel.vue'
import PaletteHost from './PaletteHost.vue'
import { closeSearchPalette, searchPaletteOpen, toggleSearchPalette } from './openState'
import { resetPaletteSourceCachesForTests } from './sources'

const mounted: { unmount(): void }[] = []
async function openPalette() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
  const wrapper = mount(PaletteHost, { global: { plugins: [router, i18n] }, attachTo: document.body })
  mounted.push(wrapper)
  toggleSearchPalette()
  // The panel is a script of its own: wait until it is in and has taken the focus.
  await vi.waitFor(() => expect(document.activeElement?.id).toBe('command-panel-input'))
  return wrapper
}
const input = () => document.getElementById('command-panel-input') as HTMLInputElement
const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { bubbles: true, ...init })

beforeEach(() => {
  resetVoiceClientForTests()
  resetSettingsCacheForTests()
  toasts.splice(0)
})
afterEach(() => {
  closeSearchPalette()
  mounted.splice(0).forEach((w) => w.unmount())
  setTransportForTests(null)
  resetPaletteSourceCachesForTests()
})

describe('palette dictation', () => {
  it('puts a palette transcript into the query and searches with it', async () => {
    const backend = voiceBackend()
    setTransportForTests(backend.transport)
    await openPalette()
    input().value = 'docs'
    input().dispatchEvent(new Event('input'))
    document.querySelector<HTMLButtonElement>('[data-testid="palette-voice"]')!.click()
    await vi.waitFor(() => expect(backend.calls).toContain('voice_start'))
    backend.state('recording')
    await nextTick()
    const button = document.querySelector('[data-testid="palette-voice"]')!
    expect(button.classList.contains('cmd-voice-btn--recording')).toBe(true)
    expect(button.getAttribute('aria-pressed')).toBe('true')
    expect(input().placeholder).toBe('Listening…')
    backend.state('transcribing')
    await nextTick()
    expect(input().placeholder).toBe('Transcribing…')
    backend.emit('voice://transcript', { text: ' weekly report ', source: 'palette', elapsedMs: 900 })
    backend.emit('voice://transcript', { text: 'ignored', source: 'selftest', elapsedMs: 1 })
    backend.state('idle')
    await nextTick()
    expect(input().value).toBe('docs weekly report')
    expect(input().placeholder).toBe(i18n.global.t('searchPalette.placeholder'))
  })

  it('answers Ctrl+M, Escape and the palette toggle by the dictation state', async () => {
    const backend = voiceBackend()
    setTransportForTests(backend.transport)
    const ctrlM = () => dispatchShortcut(key({ key: 'm', code: 'KeyM', ctrlKey: true }))
    const toggle = () => dispatchShortcut(key({ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true }))
    await openPalette()
    closeSearchPalette()
    await nextTick()
    ctrlM() // closed: nothing
    expect(backend.calls).not.toContain('voice_start')

    toggleSearchPalette()
    await nextTick()
    input().focus()
    ctrlM()
    await vi.waitFor(() => expect(backend.calls).toContain('voice_start'))
    backend.state('recording')
    toggle() // records: stop, keep the palette open
    await vi.waitFor(() => expect(backend.calls).toContain('voice_stop'))
    expect(searchPaletteOpen.value).toBe(true)

    backend.state('recording')
    input().dispatchEvent(key({ key: 'Escape' }))
    await vi.waitFor(() => expect(backend.calls).toContain('voice_cancel'))
    expect(searchPaletteOpen.value).toBe(true)
    backend.state('idle')
    input().dispatchEvent(key({ key: 'Escape' }))
    expect(searchPaletteOpen.value).toBe(false)
  })

  it('starts on opening with auto-start and cancels on closing', async () => {
    const backend = voiceBackend()
    setTransportForTests(backend.transport)
    rememberSettingsDocument({ version: 21, values: { 'power.voiceSearchAutoStart': true } })
    await openPalette()
    await vi.waitFor(() => expect(backend.calls.filter((c) => c === 'voice_start').length).toBe(1))
    backend.state('recording')
    closeSearchPalette()
    await vi.waitFor(() => expect(backend.calls).toContain('voice_cancel'))
    backend.state('idle')
    backend.emit('voice://transcript', { text: 'late', source: 'palette', elapsedMs: 1 })
    toggleSearchPalette()
    await nextTick()
    await nextTick()
    expect(input().value).toBe('')
    await vi.waitFor(() => expect(backend.calls.filter((c) => c === 'voice_start').length).toBe(2))
  })
})

// The panel alone (without its host) still renders the microphone button with the catalog's label.
it('labels the microphone button with the shortcut text', async () => {
  setTransportForTests(voiceBackend().transport)
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
  mounted.push(mount(CommandPanel, { props: { commands: [] }, global: { plugins: [router, i18n] }, attachTo: document.body }))
  toggleSearchPalette()
  await nextTick()
  const button = document.querySelector('[data-testid="palette-voice"]')!
  expect(button.getAttribute('title')).toBe('Toggle voice input (Search Palette)')
})
