import { afterEach, describe, expect, it, vi } from 'vitest'
import { setTransportForTests } from '../ipc/client'
import { fakeTransport, ok } from '../testing/fakeTransport'

const inApp = vi.hoisted(() => vi.fn(async () => {}))
vi.mock('../explorer/locations', () => ({ openFile: vi.fn(), openPathInTab: vi.fn(), revealItemsInNavigator: inApp }))

const { explorerLinks } = await import('./links')

afterEach(() => {
  setTransportForTests(null)
  inApp.mockClear()
})

describe('explorerLinks.reveal', () => {
  it("hands the item to the desktop's file manager", async () => {
    const handed: unknown[] = []
    const { transport } = fakeTransport({}, { 'opener.revealItemInDir': (args) => (handed.push(args), ok(null)) })
    setTransportForTests(transport)
    expect(await explorerLinks.reveal('/kb/notes/n 0.md')).toBe(true)
    expect(handed).toEqual([{ paths: ['/kb/notes/n 0.md'] }])
    expect(inApp).not.toHaveBeenCalled()
  })

  it('shows the item in the explorer where the host has no file manager to hand it to', async () => {
    const { transport } = fakeTransport({}, { 'opener.revealItemInDir': () => ({ ok: false, error: 'no file manager in a browser tab' }) })
    setTransportForTests(transport)
    expect(await explorerLinks.reveal('/kb/n.md')).toBe(true)
    expect(inApp).toHaveBeenCalledWith(['/kb/n.md'])
  })
})
