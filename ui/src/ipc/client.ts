// The one module that knows how the page talks to the back end. Every answer is a value: a back-end error,
// a missing command or a broken channel all come back as { ok: false, error }, never as a thrown error.

import { createBridgeTransport } from './transports/bridge'
import type { EventHandler, IpcResult, RawAnswer, Transport } from './transports/transport'
import { createWebviewTransport, webviewAvailable } from './transports/webview'

// Callers read answers through the client: the transport's types and the envelope reader are its own.
export { rawResult, readEnvelope, type EventHandler, type IpcResult, type RawAnswer, type Transport } from './transports/transport'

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
