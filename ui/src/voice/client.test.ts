import { afterEach, beforeEach, describe, expect, it } from 'vitest'
// The catalogs, which the client's notices are said in.
import '../i18n'
import { toasts } from '../components/hosts/toasts'
import { setTransportForTests } from '../ipc/client'
import { resetSettingsCacheForTests } from '../stores/settingsCache'
import { rejection, voiceBackend } from '../testing/voiceBackend'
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

const toastTexts = () => toasts.map((t) => t.message)

beforeEach(() => {
  resetVoiceClientForTests()
  resetSettingsCacheForTests()
  toasts.splice(0)
})
afterEach(() => {
  setTransportForTests(null)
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
