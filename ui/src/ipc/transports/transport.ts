// What a transport is and how an answer envelope reads: shared by the client and the two transports, so
// that neither transport needs the client.

// A command that rejects with a record (a { code, … } object) keeps it in `rejection`; `error` is then
// the record as JSON text.
export type IpcResult<T> = { ok: true; value: T } | { ok: false; error: string; rejection?: unknown }

export type EventHandler = (name: string, payload: unknown) => void

// A command's answer as the envelope text it came in, for a caller that reads a large answer in steps; a
// channel that has no text for it gives the answer read.
export type RawAnswer = { text: string } | { result: IpcResult<unknown> }

// The answer a raw answer stands for.
export const rawResult = (raw: RawAnswer): IpcResult<unknown> => ('text' in raw ? readEnvelope(raw.text) : raw.result)

export interface Transport {
  readonly kind: 'webview' | 'bridge' | 'test'
  invoke(cmd: string, args: unknown): Promise<IpcResult<unknown>>
  invokeRaw?(cmd: string, args: unknown): Promise<RawAnswer>
  // Host-level requests that are not back-end commands (window controls, opening URLs).
  shell(op: string, args: object): Promise<IpcResult<unknown>>
  onEvent(handler: EventHandler): () => void
}

// Reads an answer envelope {"ok":true,"value":…} or {"ok":false,"error":"…"} sent by either host.
export function readEnvelope(text: unknown): IpcResult<unknown> {
  let parsed: unknown = text
  if (typeof text === 'string') {
    try {
      parsed = JSON.parse(text)
    } catch {
      return { ok: false, error: 'malformed answer from the back end' }
    }
  }
  if (parsed && typeof parsed === 'object' && 'ok' in parsed) {
    const env = parsed as { ok: unknown; value?: unknown; error?: unknown }
    if (env.ok === true) return { ok: true, value: env.value ?? null }
    if (env.ok === false) {
      if (typeof env.error === 'string') return { ok: false, error: env.error }
      if (env.error && typeof env.error === 'object') return { ok: false, error: JSON.stringify(env.error), rejection: env.error }
      return { ok: false, error: 'unknown error' }
    }
  }
  return { ok: false, error: 'malformed answer from the back end' }
}
