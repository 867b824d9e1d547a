import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import * as client from './iconClient'
import ShellIconImg from './ShellIconImg.vue'
import { createIconPlanner, planIconRequests, planPaneWindows, wantsContentThumbnail, type PaneInput } from './iconPlanning'

interface Sent {
  paths: string[]
  size: number
  preferThumbnail: boolean
}

let sent: Sent[]
let answer: (args: Sent) => { path: string; dataUrl: string | null; kind: string; thumbMiss: string | null }[]
let gate: Promise<void> | null

function install() {
  sent = []
  gate = null
  answer = (a) => a.paths.map((path) => ({ path, dataUrl: `data:${path}`, kind: 'icon', thumbMiss: null }))
  const { transport } = fakeTransport({
    shell_icon_get_many: async (raw) => {
      const args = raw as Sent
      sent.push({ paths: [...args.paths], size: args.size, preferThumbnail: args.preferThumbnail })
      if (gate) await gate
      return ok(answer(args))
    },
  })
  setTransportForTests(transport)
}

// Runs the batch timer, the batch loop's awaits and the delivery frame.
async function settle() {
  for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(50)
}

beforeEach(() => {
  vi.useFakeTimers()
  client.resetIconClientForTests()
  install()
})
afterEach(() => {
  client.resetIconClientForTests()
  setTransportForTests(null)
  vi.useRealTimers()
})

describe('icon client', () => {
  it('sends icons in batches of 40 before thumbnails in batches of 8, split by size and mode', async () => {
    const icons = Array.from({ length: 100 }, (_, i) => `/d/f${i}.txt`)
    const thumbs = Array.from({ length: 20 }, (_, i) => `/d/p${i}.png`)
    client.requestShellIcons(thumbs, 48, true)
    client.requestShellIcons(icons.slice(0, 50), 48, false)
    client.requestShellIcons(icons.slice(50), 20, false)
    await settle()
    expect(sent.map((s) => [s.paths.length, s.size, s.preferThumbnail])).toEqual([
      [40, 48, false],
      [10, 48, false],
      [30, 20, false],
      [20, 20, false],
      [8, 48, true],
      [8, 48, true],
      [4, 48, true],
    ])
    expect(client.iconCacheStats().entries).toBe(120)
    expect(client.cachedShellIcon('/d/p3.png', 48)).toBe('data:/d/p3.png')
  })

  it('sends a key once: twice before the batch, or again while in flight, and not again once cached', async () => {
    client.requestShellIcon(' /a.txt ', 20, false)
    client.requestShellIcon('/a.txt', 20, false)
    let release!: () => void
    gate = new Promise((r) => (release = r))
    await vi.advanceTimersByTimeAsync(45)
    expect(sent).toHaveLength(1)
    client.requestShellIcon('/a.txt', 20, false)
    release()
    gate = null
    await settle()
    expect(sent).toHaveLength(1)
    client.requestShellIcon('/a.txt', 20, false)
    await settle()
    expect(sent).toHaveLength(1)
    expect(client.hasCachedShellIcon('/a.txt')).toBe(true)
  })

  it('remembers a fast thumbnail miss for 120 s, never an unavailable one', async () => {
    answer = (a) => a.paths.map((path) => ({ path, dataUrl: null, kind: 'thumbnail', thumbMiss: path.includes('none') ? 'none' : 'unavailable' }))
    client.requestShellIcons(['/none.png', '/gone.png'], 48, true)
    await settle()
    expect(client.isKnownThumbless('/none.png', 48)).toBe(true)
    expect(client.isKnownThumbless('/gone.png', 48)).toBe(false)
    client.requestShellIcons(['/none.png', '/gone.png'], 48, true)
    await settle()
    expect(sent.map((s) => s.paths)).toEqual([['/none.png', '/gone.png'], ['/gone.png']])
    vi.setSystemTime(Date.now() + 120_001)
    client.requestShellIcon('/none.png', 48, true)
    await settle()
    expect(sent.at(-1)?.paths).toEqual(['/none.png'])
    expect(client.hasCachedShellIcon('/none.png', 48)).toBe(false)
  })

  it('ignores answers of a cancelled generation and of withdrawn requests; a failed call leaves keys unmarked', async () => {
    let release!: () => void
    gate = new Promise((r) => (release = r))
    client.requestShellIcons(['/x.txt', '/y.txt'], 20, false)
    await vi.advanceTimersByTimeAsync(45)
    client.cancelAllIconRequests()
    release()
    gate = null
    await settle()
    expect(client.iconCacheStats().entries).toBe(0)

    gate = new Promise((r) => (release = r))
    client.requestShellIcons(['/x.txt', '/y.txt'], 20, false)
    await vi.advanceTimersByTimeAsync(45)
    client.forgetIconRequests(['/x.txt'])
    release()
    gate = null
    await settle()
    expect(client.hasCachedShellIcon('/x.txt')).toBe(false)
    expect(client.hasCachedShellIcon('/y.txt')).toBe(true)

    const { transport } = fakeTransport({ shell_icon_get_many: () => ({ ok: false, error: 'boom' }) })
    setTransportForTests(transport)
    client.requestShellIcon('/z.txt', 20, false)
    await settle()
    install()
    client.requestShellIcon('/z.txt', 20, false)
    await settle()
    expect(sent.map((s) => s.paths)).toEqual([['/z.txt']])
    expect(client.hasCachedShellIcon('/z.txt')).toBe(true)
  })

  it('evicts the least recently used off-screen soft image first, a visible one only when nothing else is left', async () => {
    const paths = Array.from({ length: client.ICON_CACHE_MAX_ENTRIES }, (_, i) => `/c/${i}`)
    client.requestShellIcons(paths, 20, false)
    await settle()
    expect(client.iconCacheStats().entries).toBe(4096)
    client.setVisibleIconPaths(['/c/0', '/c/1'])
    client.forgetIconRequests(['/c/0', '/c/5'], 20)
    client.requestShellIcon('/c/new', 20, false)
    await settle()
    expect(client.hasCachedShellIcon('/c/5')).toBe(false)
    expect(client.hasCachedShellIcon('/c/0')).toBe(true)
    client.requestShellIcon('/c/new2', 20, false)
    await settle()
    expect(client.hasCachedShellIcon('/c/2')).toBe(false)
    expect(client.hasCachedShellIcon('/c/0')).toBe(true)
    expect(client.iconCacheStats().entries).toBe(4096)
  })
})

const entries = (n: number, ext = 'txt') => Array.from({ length: n }, (_, i) => ({ path: `/d/${i}.${ext}`, kind: 'file' }))
const pane = (over: Partial<PaneInput>): PaneInput => ({
  id: 'primary',
  entries: entries(100),
  viewMode: 'details',
  iconSize: 16,
  scrollTop: 0,
  viewportHeight: 320,
  columns: 1,
  stride: 32,
  onProvider: false,
  ...over,
})

describe('icon request planning', () => {
  it.each([
    ['a.PNG', 'file', true],
    ['clip.m2ts', 'file', true],
    ['dir.png', 'dir', false],
    ['.png', 'file', false],
    ['a.', 'file', false],
    ['/x/y.png/', 'file', true],
    ['notes.txt', 'file', false],
  ])('%s (%s) wants a thumbnail: %s', (path, kind, expected) => {
    expect(wantsContentThumbnail(kind, path)).toBe(expected)
  })

  it('requests the visible rows widened by one and retains three; none for a pane without viewport beyond six rows', () => {
    const w = planPaneWindows(pane({ scrollTop: 320 }))
    // first row 10, 11 rows visible: 10..20, request 9..21, retain 7..23
    expect(w.request.map((e) => e.path)).toEqual(
      entries(22)
        .slice(9)
        .map((e) => e.path),
    )
    expect(w.retain).toHaveLength(17)
    expect(planPaneWindows(pane({ viewportHeight: 0 })).request).toHaveLength(6)
  })

  it('cold start in icon views requests only the visible rows, centre first', () => {
    const grid = pane({ entries: entries(60, 'png'), viewMode: 'iconsMedium', iconSize: 64, columns: 4, stride: 128, viewportHeight: 256, scrollTop: 256 })
    const none = { hasCached: () => false, knownThumbless: () => false }
    const cold = planPaneWindows(grid, none)
    // rows 2..4 visible (3 rows × 4), centre row 3 first
    expect(cold.request.map((e) => e.path).slice(0, 4)).toEqual(['/d/12.png', '/d/13.png', '/d/14.png', '/d/15.png'])
    expect(cold.request).toHaveLength(12)
    const warm = planPaneWindows(grid, { hasCached: () => true, knownThumbless: () => false })
    expect(warm.request).toHaveLength(20)
    // widened to rows 1..5: centre row 3, then rows 2 and 4, then 1 and 5, each in listing order
    expect(warm.request.map((e) => Number(/\/(\d+)\./.exec(e.path)![1]))).toEqual([12, 13, 14, 15, 8, 9, 10, 11, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23])
  })

  it.each([
    ['items', 0],
    ['items', 1000],
    ['items', 3490],
    ['grid', 0],
    ['grid', 2049],
    ['grid', 99_999],
  ] as const)('grouped %s layout scrolled to %i requests the units in view widened by one and retains three', (kind, scrollTop) => {
    // A header every 40 units; entries of 32 pixels (items) or rows of four entries of 128 pixels (grid).
    const units = Array.from({ length: 120 }, (_, i) =>
      i % 40 === 0
        ? { height: 28, entries: [] }
        : { height: kind === 'grid' ? 128 : 32, entries: entries(kind === 'grid' ? 4 : 1).map((e) => ({ ...e, path: `${e.path}@${i}` })) },
    )
    const grouped = kind === 'grid' ? { kind, rows: units } : { kind, items: units.map((u) => ({ height: u.height, entry: u.entries[0] })) }
    const viewportHeight = 300
    const w = planPaneWindows(pane({ entries: [], grouped, scrollTop, viewportHeight }))
    // Brute force: the units overlapping the view, the last unit when scrolled past the end.
    let top = 0
    const inView: number[] = []
    units.forEach((u, i) => {
      const reaches = kind === 'grid' ? top + u.height > scrollTop : top + u.height >= scrollTop
      if (reaches && (inView.length === 0 || top < scrollTop + viewportHeight)) inView.push(i)
      top += u.height
    })
    const first = inView[0] ?? units.length - 1
    const last = inView.at(-1) ?? first
    const span = (widen: number) => units.slice(Math.max(0, first - widen), last + 1 + widen).flatMap((u) => u.entries.map((e) => e.path))
    expect(w.request.map((e) => e.path)).toEqual(span(1))
    expect(w.retain.map((e) => e.path)).toEqual(span(3))
  })

  it('asks details views for icons only and skips images in icon views while thumbnails are held back', () => {
    const mixed = [
      { path: '/d/a.png', kind: 'file' },
      { path: '/d/b.txt', kind: 'file' },
      { path: '/d/c', kind: 'dir' },
    ]
    const details = pane({ entries: mixed })
    const icons = pane({ entries: mixed, viewMode: 'iconsLarge', iconSize: 96, columns: 3, stride: 160 })
    const w = [planPaneWindows(details), planPaneWindows(icons, { hasCached: () => true, knownThumbless: () => false })]
    const [d, open] = planIconRequests([details, icons], w, true)
    expect(d.items.every((i) => !i.preferThumbnail)).toBe(true)
    expect(d.items).toHaveLength(3)
    expect(open.items).toEqual([
      { path: '/d/b.txt', preferThumbnail: false },
      { path: '/d/c', preferThumbnail: false },
      { path: '/d/a.png', preferThumbnail: true },
    ])
    const [, closed] = planIconRequests([details, icons], w, false)
    expect(closed.items.map((i) => i.path)).toEqual(['/d/b.txt', '/d/c'])
  })

  it('the scroll gate closes on fast scrolling, drops queued thumbnails and reopens 140 ms after the last event', async () => {
    const replan = vi.fn()
    const planner = createIconPlanner(replan)
    client.requestShellIcons(['/q/a.png'], 48, true)
    client.requestShellIcons(['/q/b.txt'], 48, false)
    planner.onScroll('primary', 0, 1000)
    planner.onScroll('primary', 60, 1150)
    expect(planner.thumbnailsAllowed()).toBe(true)
    planner.onScroll('primary', 120, 1170)
    expect(planner.thumbnailsAllowed()).toBe(false)
    expect(client.iconQueueLength()).toBe(1)
    await vi.advanceTimersByTimeAsync(139)
    expect(replan).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(2)
    expect(planner.thumbnailsAllowed()).toBe(true)
    expect(replan).toHaveBeenCalledTimes(1)
    planner.dispose()
  })

  it('withdraws rows that left the retain window and puts the primary pane first in the queue', async () => {
    const planner = createIconPlanner(() => {})
    const primary = pane({ entries: entries(200) })
    const secondary = pane({ id: 'secondary', entries: [{ path: '/s/one.txt', kind: 'file' }] })
    planner.plan([primary, secondary])
    planner.plan([{ ...primary, scrollTop: 3200 }, secondary])
    await settle()
    const all = sent.flatMap((s) => s.paths)
    expect(all[0]).toBe('/d/99.txt')
    expect(all).not.toContain('/d/0.txt')
    expect(all).toContain('/s/one.txt')
    planner.dispose()
  })
})

describe('ShellIconImg', () => {
  afterEach(() => client.resetIconClientForTests())

  it('holds an empty slot of its size until the image arrives, then shows the image by itself', async () => {
    const w = mount(ShellIconImg, { props: { path: '/home/me/a.txt', size: 32, isLink: false } })
    const frame = w.find('.shell-icon-frame')
    expect(frame.attributes('style')).toContain('width: 32px')
    expect(w.find('.shell-icon-slot').exists()).toBe(true)
    expect(w.find('img').exists()).toBe(false)
    client.shellIconImages.set(client.iconKey('/home/me/a.txt', 32), 'data:image/png;base64,AAAA')
    await nextTick()
    expect(w.find('.shell-icon-slot').exists()).toBe(false)
    const image = w.find('img.shell-icon')
    expect(image.attributes('src')).toBe('data:image/png;base64,AAAA')
    expect(image.attributes('width')).toBe('32')
    expect(image.attributes('alt')).toBe('')
  })

  it('draws a 1 × 1 frame at size 0 and a link badge of at least 4 pixels', () => {
    const w = mount(ShellIconImg, { props: { path: '/l', size: 0, isLink: true } })
    expect(w.find('.shell-icon-frame').attributes('style')).toContain('width: 1px')
    expect(w.find('.shell-icon-link-badge').attributes('width')).toBe('4')
    expect(
      mount(ShellIconImg, { props: { path: '/l', size: 48, isLink: true } })
        .find('.shell-icon-link-badge')
        .attributes('width'),
    ).toBe('11')
  })
})
