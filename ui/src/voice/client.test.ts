import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { toasts } from '../components/hosts/toasts'
import { i18n } from '../i18n'
import { setTransportForTests, type EventHandler, type IpcResult, type Transport } from '../ipc/client'
import CommandPanel from '../palette/CommandPanel.vue'
import SearchSettingsPanel from '../views/settings/SearchSettingsPanel.vue'
import PaletteHost from '../palette/PaletteHost.vue'
import { closeSearchPalette, searchPaletteOpen, toggleSearchPalette } from '../palette/openState'
import { resetPaletteSourceCachesForTests } from '../palette/sources'
import { dispatchShortcut } from '../shortcuts/registry'
import { rememberSettingsDocument, resetSettingsCacheForTests } from '../stores/settingsCache'
import {
  appendTranscript,
  ensureVoiceListeners,
  normalizeVoiceError,
  paletteVoiceActive,
  resetVoiceClientForTests,
  selftest,
  selftestSeconds,
  startVoiceSelftest,
  togglePaletteVoice,
  voiceErrorKey,
  voiceState,
} from './client'

// A back end that answers the voice commands as told and lets the test push events.
function voiceBackend(answers: Record<string, IpcResult<unknown>> = {}) {
  const calls: string[] = []
  const handlers = new Set<EventHandler>()
  const transport: Transport = {
    kind: 'test',
    async invoke(cmd) {
      calls.push(cmd)
      if (cmd === 'settings_get' || cmd === 'settings_set') return { ok: true, value: { version: 21, values: {} } }
      return answers[cmd] ?? { ok: true, value: null }
    },
    async shell() {
      return { ok: true, value: null }
    },
    onEvent(handler) {
      handlers.add(handler)
      return () => handlers.delete(handler)
    },
  }
  const emit = (name: string, payload: unknown) => handlers.forEach((h) => h(name, payload))
  const state = (state: string, source = 'palette') => emit('voice://state', { state, source })
  return { transport, calls, emit, state }
}

const rejection = (code: unknown) => ({ ok: false as const, error: JSON.stringify({ code }), rejection: { code, message: 'm', status: 0 } })
const toastTexts = () => toasts.map((t) => t.message)

const mounted: { unmount(): void }[] = []
async function openPalette() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
  const wrapper = mount(PaletteHost, { global: { plugins: [router, i18n] }, attachTo: document.body })
  mounted.push(wrapper)
  toggleSearchPalette()
  await nextTick()
  await nextTick()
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

describe('voice client', () => {
  it('maps codes to catalog keys and normalises what a rejection carried', () => {
    expect(voiceErrorKey('no-device')).toBe('voice.error.noDevice')
    expect(voiceErrorKey('not-configured')).toBe('voice.error.notConfigured')
    expect(voiceErrorKey('no-speech')).toBe('voice.error.noSpeech')
    expect(voiceErrorKey('toString')).toBe('voice.error.server')
    expect(voiceErrorKey('teapot')).toBe('voice.error.server')
    expect(normalizeVoiceError({ code: 'busy', message: 'x', status: 0 })).toEqual({ code: 'busy', message: 'x' })
    expect(normalizeVoiceError({ code: 7 })).toEqual({ code: 'server', message: '' })
    expect(normalizeVoiceError('worker failed')).toEqual({ code: 'server', message: 'worker failed' })
  })

  it.each([
    ['', '  hello  world ', 'hello  world'],
    ['   ', 'hello', 'hello'],
    [' docs ', ' report ', 'docs report'],
    ['docs', '   ', null],
  ])('appends a transcript to the query %j', (query, text, expected) => {
    expect(appendTranscript(query, text)).toBe(expected)
  })

  it('follows the state events of both sources and ignores others', () => {
    const backend = voiceBackend()
    setTransportForTests(backend.transport)
    ensureVoiceListeners()
    backend.state('recording')
    expect(paletteVoiceActive.value).toBe(true)
    backend.state('weird')
    expect(voiceState.value).toBe('idle')
    backend.state('recording', 'selftest')
    expect(paletteVoiceActive.value).toBe(false)
    expect(selftest.state).toBe('recording')
    backend.state('transcribing', 'elsewhere')
    expect(voiceState.value).toBe('recording')
  })

  it('toggles start, stop and nothing by the palette state', async () => {
    const backend = voiceBackend()
    setTransportForTests(backend.transport)
    await togglePaletteVoice()
    backend.state('recording')
    await togglePaletteVoice()
    backend.state('transcribing')
    await togglePaletteVoice()
    backend.state('recording', 'selftest')
    await togglePaletteVoice()
    expect(backend.calls).toEqual(['voice_start', 'voice_stop', 'voice_start'])
  })

  it('shows palette errors as toasts and keeps self-test errors for the self-test', async () => {
    const backend = voiceBackend({ voice_start: rejection('busy'), voice_selftest: rejection('no-audio') })
    setTransportForTests(backend.transport)
    await togglePaletteVoice()
    expect(toastTexts()).toEqual(['A voice recording is already active'])
    backend.emit('voice://error', { code: 'no-speech', message: 'm', source: 'palette' })
    expect(toastTexts()[1]).toBe('Audio recorded but no speech recognized — check the microphone is not muted and try again')
    backend.emit('voice://error', { code: 'no-speech', message: 'm', source: 'selftest' })
    expect(toasts.length).toBe(2)
    expect(selftest.error).toEqual({ code: 'no-speech', message: 'm' })

    await startVoiceSelftest()
    expect(selftest.error).toEqual({ code: 'no-audio', message: 'm' })
    backend.emit('voice://transcript', { text: 'hello', source: 'selftest', elapsedMs: 2449 })
    expect(selftest.result).toEqual({ text: 'hello', elapsedMs: 2449 })
    expect(selftest.error).toBeNull()
    expect([selftestSeconds(2449), selftestSeconds(0)]).toEqual(['2.4', '0.0'])
  })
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

describe('voice self-test in the search settings', () => {
  const mountPanel = () => {
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
    const wrapper = mount(SearchSettingsPanel, {
      props: { everythingVisible: false, everythingPreferred: false, everythingSaving: false },
      global: { plugins: [router, i18n], stubs: { DiscoveryView: true } },
      attachTo: document.body,
    })
    mounted.push(wrapper)
    return wrapper
  }

  it('saves auto-start before trying the microphone, and shows an error with its hint', async () => {
    const backend = voiceBackend({ voice_selftest: rejection('no-audio') })
    setTransportForTests(backend.transport)
    const wrapper = mountPanel()
    await vi.waitFor(() => expect(backend.calls).toContain('settings_get'))
    await wrapper.get('[data-testid="voice-autostart"]').setValue(true)
    await vi.waitFor(() => expect(backend.calls.slice(-2)).toEqual(['settings_set', 'voice_selftest']))
    await nextTick()
    const error = wrapper.get('[data-testid="voice-selftest-error"]').text()
    expect(error).toContain('The microphone produced no audio')
    expect(error).toContain(i18n.global.t('voice.selftest.permissionHint'))
  })

  it('runs start, stop and nothing from its button by the self-test state', async () => {
    const backend = voiceBackend()
    setTransportForTests(backend.transport)
    const wrapper = mountPanel()
    const button = () => wrapper.get('[data-testid="voice-selftest-button"]')
    await button().trigger('click')
    backend.state('recording', 'selftest')
    await nextTick()
    expect(button().text()).toBe('Stop and transcribe')
    expect(wrapper.get('[data-testid="voice-selftest-status"]').text()).toBe('Recording… speak now')
    await button().trigger('click')
    backend.state('transcribing', 'selftest')
    await nextTick()
    await button().trigger('click')
    backend.emit('voice://transcript', { text: 'hello', source: 'selftest', elapsedMs: 2449 })
    backend.state('idle', 'selftest')
    await nextTick()
    expect(wrapper.get('[data-testid="voice-selftest-result"]').text()).toBe('Recognized: hello · 2.4s')
    expect(backend.calls.filter((c) => c.startsWith('voice_'))).toEqual(['voice_selftest', 'voice_stop'])
  })
})
