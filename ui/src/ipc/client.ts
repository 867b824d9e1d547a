// The one module that knows how the page talks to the back end. Every answer is a value: a back-end error,
// a missing command or a broken channel all come back as { ok: false, error }, never as a thrown error.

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

import { createBridgeTransport } from './transports/bridge'
import { createWebviewTransport, webviewAvailable } from './transports/webview'

function pickTransport(): Transport {
  if (webviewAvailable()) return createWebviewTransport()
  return createBridgeTransport()
}

let transport: Transport | null = null

function current(): Transport {
  if (!transport) transport = pickTransport()
  return transport
}

export function call<T>(cmd: string, args: object = {}): Promise<IpcResult<T>> {
  return current()
    .invoke(cmd, args)
    .catch((e: unknown) => ({ ok: false as const, error: errorText(e) })) as Promise<IpcResult<T>>
}

// The answer's envelope text, to be read with readEnvelope (or in steps, see the explorer's listing head).
export function callRaw(cmd: string, args: object = {}): Promise<RawAnswer> {
  const t = current()
  const answer = t.invokeRaw ? t.invokeRaw(cmd, args) : t.invoke(cmd, args).then((result) => ({ result }))
  return answer.catch((e: unknown) => ({ result: { ok: false as const, error: errorText(e) } }))
}

export function shellRequest<T>(op: string, args: object = {}): Promise<IpcResult<T>> {
  return current()
    .shell(op, args)
    .catch((e: unknown) => ({ ok: false as const, error: errorText(e) })) as Promise<IpcResult<T>>
}

export function onEvent(handler: EventHandler): () => void {
  return current().onEvent(handler)
}

export function transportKind(): Transport['kind'] {
  return current().kind
}

export function setTransportForTests(t: Transport | null): void {
  transport = t
}

// What a failed call rejected with: the record when there is one, else the error text.
export function rejectionOf(r: IpcResult<unknown>): unknown {
  return r.ok ? null : (r.rejection ?? r.error)
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message
  if (typeof e === 'string') return e
  try {
    return JSON.stringify(e)
  } catch {
    return String(e)
  }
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
