// The voice dictation commands and events. The commands answer null or reject with a
// { code, message, status } record, which arrives as the result's `rejection`.
import { call, onEvent, type IpcResult } from './client'

export type VoiceSource = 'palette' | 'selftest'
export type VoiceStateName = 'idle' | 'recording' | 'transcribing'

export interface VoiceStatePayload {
  state: string
  source: string
}
export interface VoiceTranscriptPayload {
  text: string
  source: string
  elapsedMs: number
}
export interface VoiceErrorPayload {
  code: string
  message: string
  source: string
}

export const VOICE_STATE_EVENT = 'voice://state'
export const VOICE_TRANSCRIPT_EVENT = 'voice://transcript'
export const VOICE_ERROR_EVENT = 'voice://error'

export const voiceStart = (): Promise<IpcResult<null>> => call<null>('voice_start')
export const voiceSelftest = (): Promise<IpcResult<null>> => call<null>('voice_selftest')
export const voiceStop = (): Promise<IpcResult<null>> => call<null>('voice_stop')
export const voiceCancel = (): Promise<IpcResult<null>> => call<null>('voice_cancel')

function listen<T>(name: string, handler: (payload: T) => void): () => void {
  return onEvent((event, payload) => {
    if (event === name) handler(payload as T)
  })
}

export const onVoiceState = (handler: (payload: VoiceStatePayload) => void) => listen(VOICE_STATE_EVENT, handler)
export const onVoiceTranscript = (handler: (payload: VoiceTranscriptPayload) => void) => listen(VOICE_TRANSCRIPT_EVENT, handler)
export const onVoiceError = (handler: (payload: VoiceErrorPayload) => void) => listen(VOICE_ERROR_EVENT, handler)
