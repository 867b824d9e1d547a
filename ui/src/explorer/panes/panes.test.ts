import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { formatBytes } from '../../i18n/byteSizes'
import { selectionSize } from './paneFacts'
import { clampPaneWidth, detailsPaneWidth, previewPaneWidth } from './paneWidths'
import {
  builtinPreviewFallback,
  dismissPreviewBridge,
  invokePreviewBridge,
  previewBridgeActive,
  resetPreviewBridgeForTests,
  switchPreviewBridge,
} from './previewBridge'
import { buildVirtualInfoCard } from './virtualInfo'

const t = (key: string) => `<${key}>`

describe('pane widths', () => {
  it.each([
    [9999, undefined, 560],
    [100, undefined, 240],
    [300.5, undefined, 301],
    [Number.NaN, undefined, 352],
    [1000, 700, 420],
    [1000, 400, 240],
    [560, 2000, 560],
  ])('clamp %s with window %s gives %s', (value, available, expected) => {
    expect(clampPaneWidth(value, 352, available)).toBe(expected)
  })

  it('stores the width as text, removes the key at the default and reads bad text as the default', () => {
    localStorage.setItem('qfd.previewPaneWidth', 'abc')
    expect(previewPaneWidth.load()).toBe(352)
    localStorage.setItem('qfd.previewPaneWidth', '1000')
    expect(previewPaneWidth.load()).toBe(560)
    detailsPaneWidth.save(400)
    expect(localStorage.getItem('qfd.detailsPaneWidth')).toBe('400')
    detailsPaneWidth.save(320)
    expect(localStorage.getItem('qfd.detailsPaneWidth')).toBeNull()
  })
})

describe('pane facts', () => {
  it.each([
    [-1, '0\u00a0B'],
    [1023, '1,023\u00a0B'],
    [3000, '2.9\u00a0KiB'],
    [5 * 1024 * 1024, '5.0\u00a0MiB'],
    [3 * 1024 ** 3, '3.00\u00a0GiB'],
  ])('formatBytes(%s) = %s', (n, text) => expect(formatBytes(n)).toBe(text))

  it('sums the selected files only, and nothing when no selected path is listed', () => {
    const rows = [
      { path: '/a', kind: 'file', size: 1000 },
      { path: '/b', kind: 'file', size: 2000 },
      { path: '/c', kind: 'dir', size: 4096 },
    ]
    const id = (p: string) => p
    expect(formatBytes(selectionSize(['/a', '/b', '/c'], rows, id))).toBe('2.9\u00a0KiB')
    expect(selectionSize(['/x', '/y'], rows, id)).toBeNull()
  })
})

describe('information cards', () => {
  it('describes the guide and the Recycle Bin without file facts, and ordinary paths not at all', () => {
    expect(buildVirtualInfoCard('qfd://guide/', null, t)).toMatchObject({
      glyph: 'desktop',
      kindLabel: '<virtualInfo.kindGuide>',
      rows: [{ value: '<guide.title>' }, { value: 'qfd://guide/', mono: true }],
    })
    expect(buildVirtualInfoCard('QFD://Recycle-Bin', null, t)?.glyph).toBe('recycle')
    expect(buildVirtualInfoCard('/home/ann', null, t)).toBeNull()
  })

  it.each([
    ['zolt://root', null, 'cloud', '<virtualInfo.remoteServicesName>'],
    ['zolt://rclone', null, 'provider', 'rclone'],
    ['zolt://rclone/docs', { kind: 'dir' }, 'folder', 'docs'],
    ['zolt://rclone/docs/a.txt', { kind: 'file', size: 10 }, 'document', 'a.txt'],
    ['zolt://bookmarks/x', { kind: 'file', providerKind: ' URL ', name: 'Site' }, 'bookmark', 'Site'],
  ])('%s gets glyph %s and name %s', (location, entry, glyph, name) => {
    const card = buildVirtualInfoCard(location, entry, t)
    expect(card?.glyph).toBe(glyph)
    expect(card?.rows[0].value).toBe(name)
  })

  it('lists at most eight query parameters and makes a magnet value copyable', () => {
    const query = ['magnet=magnet%3A%3Fxt%3Dabc', ...Array.from({ length: 9 }, (_, i) => `k${i}=v${i}`)].join('&')
    const card = buildVirtualInfoCard(`zolt://search/hits?${query}`, { kind: 'file' }, t)!
    const params = card.rows.filter((r) => r.key.startsWith('query:'))
    expect(params).toHaveLength(8)
    expect(params[0]).toMatchObject({ label: 'magnet', value: 'magnet:?xt=abc', copyable: true })
    expect(params.slice(1).some((r) => r.copyable)).toBe(false)
  })
})

describe('preview bridge client', () => {
  let answers: Record<string, unknown>
  let release: (() => void) | null
  beforeEach(() => {
    resetPreviewBridgeForTests()
    release = null
    const answer = (cmd: string) => async () => {
      if (cmd === 'preview_bridge_switch' && release === null) await new Promise<void>((r) => (release = r))
      return ok(answers[cmd])
    }
    answers = {}
    const { transport } = fakeTransport({
      preview_bridge_invoke: answer('preview_bridge_invoke'),
      preview_bridge_switch: answer('preview_bridge_switch'),
      preview_bridge_dismiss: answer('preview_bridge_dismiss'),
    })
    setTransportForTests(transport)
  })
  afterEach(() => setTransportForTests(null))

  it('answers locally without a selection or a session', async () => {
    expect(await invokePreviewBridge([])).toMatchObject({ success: false, error: 'No selection', sessionActive: false })
    expect(await switchPreviewBridge(['/a'])).toMatchObject({ error: 'No active session' })
  })

  it('shows the built-in pane for an active built-in session and hides it on dismiss, ignoring late answers', async () => {
    answers.preview_bridge_invoke = { success: true, backend: 'builtin', error: null, fallbackBuiltin: true, sessionActive: true }
    await invokePreviewBridge(['/a.txt'])
    expect(previewBridgeActive.value).toBe(true)
    expect(builtinPreviewFallback.value).toBe(true)

    answers.preview_bridge_switch = { success: true, backend: 'builtin', error: null, fallbackBuiltin: true, sessionActive: true }
    const late = switchPreviewBridge(['/b.txt'])
    answers.preview_bridge_dismiss = { success: true, backend: 'builtin', error: null, fallbackBuiltin: true, sessionActive: true }
    const dismissed = await dismissPreviewBridge()
    expect(dismissed).toMatchObject({ sessionActive: false, fallbackBuiltin: false })
    release?.()
    await late
    expect(previewBridgeActive.value).toBe(false)
    expect(builtinPreviewFallback.value).toBe(false)
  })
})

describe('preview session of the explorer', () => {
  it('flips the built-in pane for special locations without a call, and shows it for a built-in session', async () => {
    const { previewSelection, previewPaneEnabled, previewPaneToggle, closePreviewPane, resetPreviewSessionForTests } = await import('./previewSession')
    resetPreviewBridgeForTests()
    resetPreviewSessionForTests()
    const { transport, calls } = fakeTransport({
      preview_bridge_invoke: () => ok({ success: true, backend: 'builtin', error: null, fallbackBuiltin: true, sessionActive: true }),
      preview_bridge_dismiss: () => ok({ success: true, backend: 'none', error: null, fallbackBuiltin: false, sessionActive: false }),
    })
    setTransportForTests(transport)
    previewPaneToggle.value = false
    await previewSelection(['zolt://rclone/a', 'qfd://guide'], '/home', t)
    expect(previewPaneEnabled.value).toBe(true)
    await previewSelection(['zolt://rclone/a'], '/home', t)
    expect(previewPaneEnabled.value).toBe(false)
    expect(calls).toEqual([])

    await previewSelection(['/home/a.txt', '/home/b.txt'], '/home', t)
    expect(calls).toEqual(['preview_bridge_invoke'])
    expect(previewPaneEnabled.value).toBe(true)
    await closePreviewPane()
    expect(calls).toEqual(['preview_bridge_invoke', 'preview_bridge_dismiss'])
    expect(previewPaneEnabled.value).toBe(false)
    setTransportForTests(null)
  })

  it('ends a session whose location was left while the previewer was still opening', async () => {
    const { previewSelection, onPreviewLocationChanged, resetPreviewSessionForTests } = await import('./previewSession')
    resetPreviewBridgeForTests()
    resetPreviewSessionForTests()
    let opened: (() => void) | null = null
    const { transport, calls } = fakeTransport({
      preview_bridge_invoke: async () => {
        await new Promise<void>((r) => (opened = r))
        return ok({ success: true, backend: 'quicklook', error: null, fallbackBuiltin: false, sessionActive: true })
      },
      preview_bridge_dismiss: () => ok({ success: true, backend: 'none', error: null, fallbackBuiltin: false, sessionActive: false }),
    })
    setTransportForTests(transport)
    const previewing = previewSelection(['/home/a.txt'], '/home', t)
    await vi.waitFor(() => expect(opened).not.toBeNull())
    onPreviewLocationChanged('/etc')
    opened!()
    await previewing
    expect(calls).toEqual(['preview_bridge_invoke', 'preview_bridge_dismiss'])
    expect(previewBridgeActive.value).toBe(false)
    setTransportForTests(null)
  })
})
