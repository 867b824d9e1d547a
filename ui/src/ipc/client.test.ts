import { afterEach, describe, expect, it, vi } from 'vitest'
import { call, readEnvelope, setTransportForTests } from './client'
import { createBridgeTransport } from './transports/bridge'
import { fakeTransport, ok } from '../testing/fakeTransport'

afterEach(() => {
  setTransportForTests(null)
  vi.unstubAllGlobals()
})

describe('client', () => {
  it('returns values and errors as a union and never throws', async () => {
    const { transport } = fakeTransport({
      health_get: () => ok({ name: 'Quenfold' }),
      boom: () => {
        throw new Error('channel broke')
      },
    })
    setTransportForTests(transport)
    expect(await call('health_get')).toEqual({ ok: true, value: { name: 'Quenfold' } })
    expect(await call('nope')).toEqual({ ok: false, error: 'Command nope not found' })
    expect(await call('boom')).toEqual({ ok: false, error: 'channel broke' })
  })

  it('reads answer envelopes strictly', () => {
    expect(readEnvelope('{"ok":true,"value":3}')).toEqual({ ok: true, value: 3 })
    expect(readEnvelope('{"ok":true}')).toEqual({ ok: true, value: null })
    expect(readEnvelope('{"ok":false,"error":"x"}')).toEqual({ ok: false, error: 'x' })
    // A rejection record stays a value the caller can branch on.
    expect(readEnvelope('{"ok":false,"error":{"code":"offline","reason":"r","status":0}}')).toEqual({
      ok: false,
      error: '{"code":"offline","reason":"r","status":0}',
      rejection: { code: 'offline', reason: 'r', status: 0 },
    })
    for (const bad of ['not json', '{"value":1}', '42', null]) expect(readEnvelope(bad).ok).toBe(false)
  })
})

describe('bridge transport', () => {
  it('posts the arguments and reports refusals and network failures as errors', async () => {
    const fetchMock = vi.fn()
    vi.stubGlobal('fetch', fetchMock)
    const t = createBridgeTransport('http://127.0.0.1:9')
    fetchMock.mockResolvedValueOnce(new Response('{"ok":true,"value":"v"}', { status: 200 }))
    expect(await t.invoke('health_get', { a: 1 })).toEqual({ ok: true, value: 'v' })
    const [url, init] = fetchMock.mock.calls[0]
    expect(url).toBe('http://127.0.0.1:9/ipc/health_get')
    expect(init.method).toBe('POST')
    expect(JSON.parse(init.body)).toEqual({ a: 1 })

    fetchMock.mockResolvedValueOnce(new Response('', { status: 401 }))
    expect(await t.invoke('health_get', {})).toEqual({ ok: false, error: 'bridge refused the request (HTTP 401)' })
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'))
    expect(await t.invoke('health_get', {})).toEqual({ ok: false, error: 'bridge request failed: Failed to fetch' })
  })

  it('opens only web, mail and phone links', async () => {
    const open = vi.fn()
    vi.stubGlobal('open', open)
    const t = createBridgeTransport()
    expect((await t.shell('opener.openUrl', { url: 'https://example.org' })).ok).toBe(true)
    expect((await t.shell('opener.openUrl', { url: 'file:///etc/passwd' })).ok).toBe(false)
    expect((await t.shell('opener.openUrl', { url: 'javascript:alert(1)' })).ok).toBe(false)
    expect(open).toHaveBeenCalledTimes(1)
  })
})
