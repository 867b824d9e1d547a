// The browser channel under qfd-bridge: one POST per command, events as server-sent events. The bridge
// session cookie (set by the bridge's hand-shake page from the printed address) authorises every request;
// the browser adds it by itself to same-origin requests.
import { rawResult, type EventHandler, type IpcResult, type RawAnswer, type Transport } from './transport'

const OPENABLE = /^(https?:|mailto:|tel:)/i

export function createBridgeTransport(base = ''): Transport {
  const listeners = new Set<EventHandler>()
  let source: EventSource | null = null

  const ensureStream = () => {
    if (source || typeof EventSource === 'undefined') return
    source = new EventSource(`${base}/events`)
    source.onmessage = (m) => {
      let data: { event?: unknown; payload?: unknown }
      try {
        data = JSON.parse(m.data)
      } catch {
        return
      }
      if (typeof data.event !== 'string') return
      for (const l of [...listeners]) l(data.event, data.payload ?? null)
    }
  }

  const post = async (url: string, args: unknown): Promise<RawAnswer> => {
    let response: Response
    try {
      response = await fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args ?? {}),
        credentials: 'same-origin',
      })
    } catch (e) {
      return { result: { ok: false, error: `bridge request failed: ${e instanceof Error ? e.message : String(e)}` } }
    }
    if (!response.ok) return { result: { ok: false, error: `bridge refused the request (HTTP ${response.status})` } }
    return { text: await response.text() }
  }
  const invokeRaw = (cmd: string, args: unknown): Promise<RawAnswer> => post(`${base}/ipc/${encodeURIComponent(cmd)}`, args)

  return {
    kind: 'bridge',
    invokeRaw,
    async invoke(cmd, args): Promise<IpcResult<unknown>> {
      const raw = await invokeRaw(cmd, args)
      return rawResult(raw)
    },
    async shell(op, args): Promise<IpcResult<unknown>> {
      // The program's paths come from the bridge, which runs on the same host.
      if (op.startsWith('path.')) return rawResult(await post(`${base}/shell/${encodeURIComponent(op)}`, args))
      // A browser tab has no window of ours to control; only opening links means something here.
      if (op === 'opener.openUrl') {
        const url = (args as { url?: unknown }).url
        if (typeof url !== 'string' || !OPENABLE.test(url)) return { ok: false, error: 'url not allowed' }
        window.open(url, '_blank', 'noopener')
        return { ok: true, value: null }
      }
      if (op === 'window.isMaximized') return { ok: true, value: true }
      // Nor a file manager of the desktop to hand an item to: the page shows it itself.
      if (op === 'opener.revealItemInDir') return { ok: false, error: 'no file manager in a browser tab' }
      // Nor folders from a command line of ours to open.
      if (op === 'app.takeOpenFolders') return { ok: true, value: [] }
      return { ok: true, value: null }
    },
    onEvent(handler) {
      listeners.add(handler)
      ensureStream()
      return () => listeners.delete(handler)
    },
  }
}
