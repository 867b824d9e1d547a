// A back end for the voice tests: it answers the voice commands as told and lets the test push events.
import type { EventHandler, IpcResult, Transport } from '../ipc/client'

export function voiceBackend(answers: Record<string, IpcResult<unknown>> = {}) {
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

// A voice command's rejection with the given code.
export const rejection = (code: unknown) => ({ ok: false as const, error: JSON.stringify({ code }), rejection: { code, message: 'm', status: 0 } })
