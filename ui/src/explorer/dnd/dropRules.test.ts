import { afterEach, describe, expect, it, vi } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { armDragPaths, armedPaths, dropOnTarget, setDndClockForTests, startRowDrag } from './dragDrop'
import { decideDropMode, moveBlocked, PAGE_DRAG_TYPE, pathsFromDataTransfer, setVolumeRoots } from './dropRules'

function transfer(data: Record<string, string>, files: { path?: string }[] = []) {
  return { types: Object.keys(data), getData: (t: string) => data[t] ?? '', files: files as never }
}
const none = { altKey: false, ctrlKey: false, shiftKey: false }

afterEach(() => {
  setVolumeRoots([])
  setDndClockForTests(null)
  setTransportForTests(null)
})

describe('pathsFromDataTransfer', () => {
  it.each([
    [
      'page list first, de-duplicated',
      { [PAGE_DRAG_TYPE]: '["C:/A/b.txt","c:\\\\a\\\\B.TXT","/home/u/x","/home/u/X"," "]', 'text/uri-list': 'file:///ignored' },
      ['C:\\A\\b.txt', '/home/u/x', '/home/u/X'],
    ],
    ['names that end with a blank, byte for byte', { [PAGE_DRAG_TYPE]: '["/home/u/x ","/home/u/x"]' }, ['/home/u/x ', '/home/u/x']],
    ['a file URI of a name that ends with a blank', { 'text/uri-list': 'file:///home/u/x%20\r\n' }, ['/home/u/x ']],
    [
      'file URIs of both forms',
      {
        'text/uri-list':
          '# comment\r\nfile:///C:/My%20Docs/a.txt\r\nfile://localhost/d:/x\r\nfile://server/share/f%20g\r\nfile:/E:/one\r\nfile:///home/u/My%20Files/a+b.txt\r\nhttp://example.invalid/x\r\n',
      },
      ['C:\\My Docs\\a.txt', 'D:\\x', '\\\\server\\share\\f g', 'E:\\one', '/home/u/My Files/a+b.txt'],
    ],
    ['plain paths from text', { 'text/plain': 'C:/Temp/a\n\\\\host\\s\\b\n/srv/data/c\nnot a path' }, ['C:\\Temp\\a', '\\\\host\\s\\b', '/srv/data/c']],
    ['a malformed escape stays raw', { 'text/uri-list': 'file:///tmp/100%.txt' }, ['/tmp/100%.txt']],
  ])('%s', (_, data, expected) => {
    expect(pathsFromDataTransfer(transfer(data as Record<string, string>))).toEqual(expected)
  })

  it('prefers dropped files that carry a path, and reads nothing from nothing', () => {
    expect(pathsFromDataTransfer(transfer({ 'text/plain': '/a' }, [{ path: '/files/one' }, {}]))).toEqual(['/files/one'])
    expect(pathsFromDataTransfer(null)).toEqual([])
  })
})

describe('drop modes', () => {
  it.each([
    [['C:\\a\\f'], 'C:\\b', none, 'move'],
    [['C:\\a\\f'], 'D:\\b', none, 'copy'],
    [['C:\\a\\f'], 'c:\\b', { ...none, ctrlKey: true }, 'copy'],
    [['C:\\a\\f'], 'C:\\b', { ...none, altKey: true }, 'link'],
    [['\\\\HOST\\s1\\f'], '\\\\host\\s2', none, 'move'],
    [['\\\\host1\\s\\f'], '\\\\host2\\s', none, 'copy'],
    [['/mnt/usb/f'], '/home/u', none, 'copy'],
    [['/home/u/a/f'], '/home/u/b', none, 'move'],
    [['D:\\f'], '/home/u', { ...none, shiftKey: true }, 'move'],
    [null, 'C:\\b', none, 'copy'],
    [null, 'C:\\b', { ...none, shiftKey: true }, 'move'],
  ])('%j onto %s with %j → %s', (sources, target, mods, mode) => {
    setVolumeRoots(['/', '/mnt/usb'])
    expect(decideDropMode(sources as string[] | null, target as string, mods)).toBe(mode)
  })

  it('blocks a move of items into the folder they are in, never a copy', () => {
    expect(moveBlocked('move', ['C:\\a\\x', 'c:\\A\\.\\y'], 'C:\\a')).toBe(true)
    expect(moveBlocked('move', ['/home/u/a/x', '/home/u/a/../a/y'], '/home/u/a/')).toBe(true)
    expect(moveBlocked('move', ['/home/u/A/x'], '/home/u/a')).toBe(false)
    expect(moveBlocked('move', ['C:\\a'], 'C:\\a')).toBe(true)
    expect(moveBlocked('copy', ['C:\\a\\x'], 'C:\\a')).toBe(false)
    expect(moveBlocked('move', null, 'C:\\a')).toBe(false)
  })

  it('copies a path that plain text merely names, even where it would move', async () => {
    const seen: string[] = []
    setTransportForTests(
      fakeTransport({
        navigator_list_drives: () => ok([{ letter: '', path: '/', label: '', kind: 'fixed' }]),
        file_ops_name_conflict_info: () => ok({ exists: false, typeMismatch: false }),
        file_ops_copy: (a) => (
          seen.push('copy'),
          ok({
            ok: true,
            paths: [
              `/dst/${String((a as { sources: string[] }).sources[0])
                .split('/')
                .pop()}`,
            ],
            error: null,
          })
        ),
        file_ops_move: () => (seen.push('move'), ok({ ok: true, paths: [], error: null })),
        file_ops_fingerprints: () => ok([]),
        file_ops_delete: () => ok({ ok: true, paths: [], error: null }),
      }).transport,
    )
    const event = (data: Record<string, string>, shiftKey = false) =>
      ({ preventDefault() {}, stopPropagation() {}, dataTransfer: transfer(data), altKey: false, ctrlKey: false, shiftKey }) as unknown as DragEvent
    expect(await dropOnTarget(event({ 'text/plain': '/home/u/report.txt' }, true), '/dst')).toEqual({ ok: true, mode: 'copy', count: 1 })
    expect(await dropOnTarget(event({ 'text/uri-list': 'file:///home/u/list.txt' }), '/dst')).toMatchObject({ ok: true, mode: 'move' })
    expect(seen).toEqual(['copy', 'move'])
    expect(await dropOnTarget(event({}), '/dst')).toEqual({ ok: false, error: 'empty' })
  })

  it('forgets armed paths after a minute', () => {
    let t = 1000
    setDndClockForTests(() => t)
    armDragPaths([' /a ', '/a', '', '/b'])
    expect(armedPaths()).toEqual([' /a ', '/a', '/b'])
    t += 61_000
    expect(armedPaths()).toEqual([])
  })
})

describe('dragging rows out of the window', () => {
  function dragStart() {
    const data: Record<string, string> = {}
    let prevented = false
    const event = {
      preventDefault: () => (prevented = true),
      dataTransfer: { effectAllowed: 'none', setData: (t: string, v: string) => (data[t] = v), setDragImage: () => undefined },
    }
    return { event: event as unknown as DragEvent, data, prevented: () => prevented }
  }

  it('hands the drag to the window, one at a time, and clears the armed paths when it ends', async () => {
    const requests: unknown[] = []
    let endDrag: () => void = () => undefined
    const fake = fakeTransport(
      { dnd_arm_outbound_paths: () => ok(null), dnd_clear_outbound_paths: () => ok(null) },
      {
        'drag.startDrag': (args) => {
          requests.push(args)
          return new Promise((resolve) => (endDrag = () => resolve(ok({ result: 'Dropped', cursorPos: { x: 5, y: 6 } }))))
        },
      },
    )
    setTransportForTests({ ...fake.transport, kind: 'webview' })
    const first = dragStart()
    startRowDrag(first.event, ['/home/u/a b.txt', '/home/u/c'])
    expect(first.prevented()).toBe(true)
    expect(first.data).toEqual({})
    await vi.waitFor(() => expect(requests).toHaveLength(1))
    expect(requests[0]).toMatchObject({ item: ['/home/u/a b.txt', '/home/u/c'], options: { mode: 'copy' } })
    startRowDrag(dragStart().event, ['/home/u/other'])
    await Promise.resolve()
    expect(requests).toHaveLength(1)
    expect(fake.calls).not.toContain('dnd_clear_outbound_paths')
    endDrag()
    await vi.waitFor(() => expect(fake.calls.at(-1)).toBe('dnd_clear_outbound_paths'))
    expect(fake.log).toContainEqual({ cmd: 'dnd_arm_outbound_paths', args: { paths: ['/home/u/a b.txt', '/home/u/c'] } })
  })

  it('logs a refused drag and still clears the armed paths', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const fake = fakeTransport(
      { dnd_arm_outbound_paths: () => ok(null), dnd_clear_outbound_paths: () => ok(null) },
      { 'drag.startDrag': () => ({ ok: false, error: 'unsupported window handle' }) },
    )
    setTransportForTests({ ...fake.transport, kind: 'webview' })
    startRowDrag(dragStart().event, ['/home/u/a'])
    await vi.waitFor(() => expect(fake.calls.at(-1)).toBe('dnd_clear_outbound_paths'))
    expect(warn).toHaveBeenCalledWith('native file drag-out failed', 'unsupported window handle')
    warn.mockRestore()
  })

  it('keeps the page drag of path list and file URIs in a browser tab', () => {
    const fake = fakeTransport({ dnd_arm_outbound_paths: () => ok(null) })
    setTransportForTests({ ...fake.transport, kind: 'bridge' })
    const drag = dragStart()
    startRowDrag(drag.event, ['/home/u/a b.txt'])
    expect(drag.prevented()).toBe(false)
    expect(drag.data).toMatchObject({ [PAGE_DRAG_TYPE]: '["/home/u/a b.txt"]', 'text/uri-list': 'file:///home/u/a%20b.txt' })
    expect(fake.calls).not.toContain('shell:drag.startDrag')
  })
})
