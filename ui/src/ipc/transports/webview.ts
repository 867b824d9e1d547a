// The desktop window's channel: WebKit script-message handlers with reply. "qfd" carries back-end
// commands, "qfdShell" the window controls; the back end pushes events by calling window.__qfdEvent.
import { rawResult, readEnvelope, type EventHandler, type RawAnswer, type Transport } from './transport'

interface ReplyHandler {
  postMessage(message: string): Promise<unknown>
}

interface WebkitWindow {
  webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> }
  __qfdEvent?: (name: string, payload: unknown) => void
}

function handlers(): Record<string, ReplyHandler | undefined> | undefined {
  return (window as unknown as WebkitWindow).webkit?.messageHandlers
}

export function webviewAvailable(): boolean {
  return typeof window !== 'undefined' && !!handlers()?.qfd
}

export function createWebviewTransport(): Transport {
  const listeners = new Set<EventHandler>()
  ;(window as unknown as WebkitWindow).__qfdEvent = (name, payload) => {
    for (const l of [...listeners]) {
      try {
        l(name, payload)
      } catch (e) {
        console.error('[QFD_startup] event handler failed', e)
      }
    }
  }
  // The window replies with the envelope's text.
  const postRaw = async (channel: string, message: object): Promise<RawAnswer> => {
    const handler = handlers()?.[channel]
    if (!handler) return { result: { ok: false as const, error: `host channel ${channel} is not available` } }
    const reply = await handler.postMessage(JSON.stringify(message))
    return typeof reply === 'string' ? { text: reply } : { result: readEnvelope(reply) }
  }
  const post = async (channel: string, message: object) => {
    const raw = await postRaw(channel, message)
    return rawResult(raw)
  }
  return {
    kind: 'webview',
    invoke: (cmd, args) => post('qfd', { cmd, args }),
    invokeRaw: (cmd, args) => postRaw('qfd', { cmd, args }),
    shell: (op, args) => post('qfdShell', { op, args }),
    onEvent(handler) {
      listeners.add(handler)
      return () => listeners.delete(handler)
    },
  }
}
