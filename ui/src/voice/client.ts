// The page's voice client: one reactive voice state shared by the search palette and the voice self-test,
// driven by the back end's voice events alone (a command's answer only matters when it is a rejection).
// Palette errors become error toasts with the catalog's text for their code; self-test errors are kept
// for the self-test to show.
import { computed, reactive, ref } from 'vue'
import { showErrorToast } from '../components/hosts/toasts'
import { sayVoiceError, voiceErrorKey } from '../ipc/backendText'
import { rejectionOf } from '../ipc/client'
import {
  onVoiceError,
  onVoiceState,
  onVoiceTranscript,
  voiceCancel,
  voiceSelftest,
  voiceStart,
  voiceStop,
  type VoiceSource,
  type VoiceStateName,
  type VoiceTranscriptPayload,
} from '../ipc/voice'

// The voice interface is part of this build (the AI add-on is built in).
export const AI_ENABLED = true

export interface VoiceErrorInfo {
  code: string
  message: string
}

export const voiceState = ref<VoiceStateName>('idle')
export const voiceStateSource = ref<VoiceSource | null>(null)
export const paletteVoiceActive = computed(() => voiceStateSource.value === 'palette' && voiceState.value !== 'idle')
export const selftest = reactive({
  state: 'idle' as VoiceStateName,
  result: null as { text: string; elapsedMs: number } | null,
  error: null as VoiceErrorInfo | null,
})

type PaletteTranscriptListener = (payload: VoiceTranscriptPayload) => void
const paletteListeners = new Set<PaletteTranscriptListener>()
let listening = false

// The catalog's text of a voice error code lives with the other back-end texts.
export { voiceErrorKey }

export function normalizeVoiceError(value: unknown): VoiceErrorInfo {
  if (value !== null && typeof value === 'object') {
    const record = value as { code?: unknown; message?: unknown }
    return {
      code: typeof record.code === 'string' ? record.code : 'server',
      message: typeof record.message === 'string' ? record.message : '',
    }
  }
  return { code: 'server', message: String(value) }
}

function showVoiceErrorToast(value: unknown): void {
  showErrorToast(sayVoiceError(normalizeVoiceError(value)))
}

const isSource = (value: unknown): value is VoiceSource => value === 'palette' || value === 'selftest'

export function ensureVoiceListeners(): void {
  if (listening || !AI_ENABLED) return
  listening = true
  try {
    onVoiceState((payload) => {
      if (!isSource(payload?.source)) return
      const state: VoiceStateName = payload.state === 'recording' || payload.state === 'transcribing' ? payload.state : 'idle'
      voiceState.value = state
      voiceStateSource.value = payload.source
      if (payload.source === 'selftest') selftest.state = state
    })
  } catch {
    // Without this subscription the state events are not heard for the rest of the page's life.
  }
  try {
    onVoiceTranscript((payload) => {
      if (payload?.source === 'selftest') {
        selftest.result = { text: payload.text, elapsedMs: payload.elapsedMs }
        selftest.error = null
      } else if (payload?.source === 'palette') {
        for (const listener of [...paletteListeners]) listener(payload)
      }
    })
  } catch {
    // As above, for transcripts.
  }
  try {
    onVoiceError((payload) => {
      if (payload?.source === 'selftest') selftest.error = normalizeVoiceError(payload)
      else if (payload?.source === 'palette') showVoiceErrorToast(payload)
    })
  } catch {
    // As above, for errors.
  }
}

export function subscribePaletteTranscript(listener: PaletteTranscriptListener): () => void {
  paletteListeners.add(listener)
  return () => paletteListeners.delete(listener)
}

export async function startPaletteVoice(): Promise<void> {
  ensureVoiceListeners()
  const r = await voiceStart()
  if (!r.ok) showVoiceErrorToast(rejectionOf(r))
}

export async function stopPaletteVoice(): Promise<void> {
  const r = await voiceStop()
  if (!r.ok) showVoiceErrorToast(rejectionOf(r))
}

export function togglePaletteVoice(): Promise<void> {
  if (voiceStateSource.value !== 'palette' || voiceState.value === 'idle') return startPaletteVoice()
  if (voiceState.value === 'recording') return stopPaletteVoice()
  return Promise.resolve()
}

export async function cancelVoice(): Promise<void> {
  await voiceCancel()
}

export async function startVoiceSelftest(): Promise<void> {
  ensureVoiceListeners()
  selftest.state = 'idle'
  selftest.result = null
  selftest.error = null
  const r = await voiceSelftest()
  if (!r.ok) selftest.error = normalizeVoiceError(rejectionOf(r))
}

export async function stopVoiceSelftest(): Promise<void> {
  if (selftest.state !== 'recording') return
  const r = await voiceStop()
  if (!r.ok) selftest.error = normalizeVoiceError(rejectionOf(r))
}

// The palette's query after a transcript: the trimmed text alone, or after the trimmed query and a space.
export function appendTranscript(query: string, text: string): string | null {
  const spoken = text.trim()
  if (!spoken) return null
  const current = query.trim()
  return current ? `${current} ${spoken}` : spoken
}

// The seconds of "Recognized: hello · 2.4s": the milliseconds / 1000 with one decimal.
export function selftestSeconds(elapsedMs: number): string {
  return (elapsedMs / 1000).toFixed(1)
}

export function resetVoiceClientForTests(): void {
  listening = false
  paletteListeners.clear()
  voiceState.value = 'idle'
  voiceStateSource.value = null
  selftest.state = 'idle'
  selftest.result = null
  selftest.error = null
}
