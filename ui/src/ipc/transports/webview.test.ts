import { afterEach, describe, expect, it, vi } from 'vitest'
import { createWebviewTransport, webviewAvailable } from './webview'

type Win = Window & { webkit?: unknown; __qfdEvent?: (n: string, p: unknown) => void }

afterEach(() => {
  delete (window as Win).webkit
  delete (window as Win).__qfdEvent
})

describe('webview transport', () => {
  it('sends commands and window requests on their channels and reads the envelopes', async () => {
    const qfd = {
      postMessage: vi.fn(async (m: string) => (JSON.parse(m).cmd === 'health_get' ? '{"ok":true,"value":1}' : '{"ok":false,"error":"Command x not found"}')),
    }
    const qfdShell = { postMessage: vi.fn(async () => '{"ok":true,"value":true}') }
    ;(window as Win).webkit = { messageHandlers: { qfd, qfdShell } }
    expect(webviewAvailable()).toBe(true)
    const t = createWebviewTransport()
    expect(await t.invoke('health_get', { a: 1 })).toEqual({ ok: true, value: 1 })
    expect(JSON.parse(qfd.postMessage.mock.calls[0][0])).toEqual({ cmd: 'health_get', args: { a: 1 } })
    expect(await t.invoke('x', {})).toEqual({ ok: false, error: 'Command x not found' })
    // The envelope's text as it came, for an answer read in steps.
    expect(await t.invokeRaw!('health_get', {})).toEqual({ text: '{"ok":true,"value":1}' })
    expect(await t.shell('window.isMaximized', {})).toEqual({ ok: true, value: true })
  })

  it('hands events pushed by the window to every listener until it unsubscribes', () => {
    ;(window as Win).webkit = { messageHandlers: { qfd: { postMessage: vi.fn() } } }
    const t = createWebviewTransport()
    const seen: unknown[] = []
    const off = t.onEvent((name, payload) => seen.push([name, payload]))
    ;(window as Win).__qfdEvent!('app-update:tray-check', null)
    off()
    ;(window as Win).__qfdEvent!('file-ops-progress', { taskId: 't' })
    expect(seen).toEqual([['app-update:tray-check', null]])
  })

  it('is not chosen outside the window', () => {
    expect(webviewAvailable()).toBe(false)
  })
})
