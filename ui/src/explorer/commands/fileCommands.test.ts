import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok, type Handler } from '../../testing/fakeTransport'
import { pageClipboard, resetFileOpsClientForTests, transferTouched, undoLast, undoStack } from '../../taskCenter/fileOpsClient'
import { answerNameConflict, nameConflictState } from '../../taskCenter/conflictDialogs'
import { resetTaskCenterForTests } from '../../taskCenter/taskStore'
import { bindExplorerHooks, explorerHooks } from './explorerHooks'
import { pasteIntoFolder, renameOne } from './fileCommands'
import { answerConfirm, confirmState } from '../../components/hosts/dialogs'

const realRefresh = explorerHooks.refreshListings
const tick = () => new Promise((r) => setTimeout(r, 0))
async function until(cond: () => boolean) {
  for (let i = 0; i < 100 && !cond(); i++) await tick()
  expect(cond()).toBe(true)
}
// A fake back end that logs each command it answers; `{ rejected: true, error }` answers a rejection.
function backend(log: { cmd: string; args: Record<string, unknown> }[], handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const table: Record<string, Handler> = {}
  for (const [cmd, fn] of Object.entries(handlers))
    table[cmd] = (args) => {
      log.push({ cmd, args: args as Record<string, unknown> })
      const value = fn(args as Record<string, unknown>) as { rejected?: boolean; error?: string } | null
      return value && typeof value === 'object' && value.rejected ? { ok: false, error: String(value.error) } : ok(value)
    }
  setTransportForTests(fakeTransport(table).transport)
}
let refreshed: { entries: string[]; dirs: string[] }[] = []

beforeEach(() => {
  resetFileOpsClientForTests()
  resetTaskCenterForTests()
  refreshed = []
  bindExplorerHooks({ refreshListings: (entries = [], dirs = []) => void refreshed.push({ entries, dirs }) })
})
afterEach(() => {
  bindExplorerHooks({ refreshListings: realRefresh })
  setTransportForTests(null)
})

describe('what a transfer touched', () => {
  it.each([
    ['copy', ['/src/a'], ['/dst/a'], { entries: ['/dst/a'], dirs: ['/dst'] }],
    ['cut', ['/src/a'], ['/dst/a'], { entries: ['/src/a', '/dst/a'], dirs: ['/dst'] }],
    // Nothing came back (a failure, or the item was skipped): the target and the sources' folders still count.
    ['move', ['/src/a', '/src/b'], [], { entries: ['/src/a', '/src/b'], dirs: ['/dst'] }],
    ['link', ['/src/a'], [], { entries: [], dirs: ['/dst'] }],
  ] as const)('%s of %j making %j', (mode, sources, made, expected) => {
    expect(transferTouched(mode, [...sources], '/dst', [...made])).toEqual(expected)
  })
})

describe('paste', () => {
  // The move of a file out of a folder it may not be removed from: the back end copied it and failed.
  const partialMove = () =>
    setTransportForTests(
      fakeTransport({
        file_ops_name_conflict_info: () => ok({ exists: false, typeMismatch: false }),
        file_ops_move: () =>
          ok({
            ok: false,
            paths: [],
            error: 'Failed to remove the source: Permission denied (os error 13)',
            errorCode: null,
            errorParams: null,
            errorClass: null,
            cancelled: false,
          }),
        file_ops_clipboard_clear: () => ok(null),
      }).transport,
    )

  it('lists the target and the source folder again after a move that failed half way', async () => {
    partialMove()
    pageClipboard.paths = ['/src/ro/a.txt']
    pageClipboard.mode = 'cut'
    const notes: unknown[] = []
    expect(await pasteIntoFolder('/dst', (text) => notes.push(text))).toEqual([])
    expect(notes).toHaveLength(1)
    expect(refreshed).toEqual([{ entries: ['/src/ro/a.txt'], dirs: ['/dst'] }])
  })

  it.each(['cut', 'copy'] as const)('a %s paste that fails half way can undo what went before the failure', async (mode) => {
    const log: { cmd: string; args: Record<string, unknown> }[] = []
    const place = (a: Record<string, unknown>) => {
      const [source] = a.sources as string[]
      if (source === '/src/b') return { ok: false, paths: [], error: 'Verification failed: source x, dest y', errorCode: null, errorClass: null }
      return { ok: true, paths: [`/dst/${source.split('/').pop()}`], error: null }
    }
    backend(log, {
      file_ops_name_conflict_info: () => ({ exists: false, typeMismatch: false }),
      file_ops_move: place,
      file_ops_copy: place,
      file_ops_fingerprints: (a) => (a.paths as string[]).map(() => null),
      file_ops_clipboard_clear: () => null,
    })
    pageClipboard.paths = ['/src/a', '/src/b', '/src/c']
    pageClipboard.mode = mode
    const notes: unknown[] = []
    expect(await pasteIntoFolder('/dst', (text) => notes.push(text))).toEqual([])
    expect(notes).toEqual([{ text: 'Operation failed', details: 'Verification failed: source x, dest y' }])
    // "/src/c" was never started; "/src/a" went and is shown and undoable.
    expect(log.filter((c) => c.cmd === 'file_ops_move' || c.cmd === 'file_ops_copy').map((c) => c.args.sources)).toEqual([['/src/a'], ['/src/b']])
    expect(refreshed.at(-1)?.entries).toContain('/dst/a')
    expect(undoStack).toMatchObject([
      mode === 'cut'
        ? { kind: 'move', items: [{ currentPath: '/dst/a', originalDir: '/src', originalName: 'a' }] }
        : { kind: 'copy', createdPaths: ['/dst/a'] },
    ])
    expect(undoStack).toHaveLength(1)
  })

  it('moves each item of a move with skips and merges back to where it came from, under its own name', async () => {
    // Skipped "/src/taken", merged "/src/dir" (its entries answered one by one), kept both for "/src/c".
    const existing = new Set(['/dst/taken', '/dst/c'])
    const folders = new Set(['/src', '/dst', '/dst/dir'])
    const log: { cmd: string; args: Record<string, unknown> }[] = []
    backend(log, {
      navigator_stat: (a) => (folders.has(String(a.path)) ? { kind: 'dir' } : { rejected: true, error: 'Path not found' }),
      file_ops_create_dir: (a) => {
        folders.add(`${String(a.parent)}/${String(a.name)}`)
        return { ok: true, paths: [`${String(a.parent)}/${String(a.name)}`], error: null }
      },
      file_ops_name_exists: () => false,
      file_ops_clipboard_clear: () => null,
      file_ops_rename: (a) => ({ ok: true, paths: [`${String(a.path).replace(/\/[^/]*$/, '')}/${String(a.newName)}`], error: null }),
      file_ops_name_conflict_info: (a) => ({ exists: existing.has(`${String(a.destDir)}/${String(a.name)}`), typeMismatch: false }),
      file_ops_move: (a) => {
        const [source] = a.sources as string[]
        if (a.destDir === '/dst') {
          if (source === '/src/taken') return { ok: true, paths: [], error: null }
          if (source === '/src/dir') return { ok: true, paths: ['/dst/dir/inner', '/dst/dir/sub'], sources: ['/src/dir/inner', '/src/dir/sub'], error: null }
          return { ok: true, paths: ['/dst/c - Copy'], sources: ['/src/c'], error: null }
        }
        return { ok: true, paths: [`${String(a.destDir)}/${source.split('/').pop()}`], error: null }
      },
    })
    pageClipboard.paths = ['/src/taken', '/src/dir', '/src/c']
    pageClipboard.mode = 'cut'
    const moving = pasteIntoFolder('/dst', () => {})
    await until(() => nameConflictState.request?.name === 'taken')
    answerNameConflict('skip')
    await until(() => nameConflictState.request?.name === 'c')
    answerNameConflict('keep')
    expect(await moving).toEqual(['/dst/dir/inner', '/dst/dir/sub', '/dst/c - Copy'])
    log.splice(0)

    expect(await undoLast()).toMatchObject({ ok: true, paths: ['/src/dir/inner', '/src/dir/sub', '/src/c'] })
    expect(log.filter((c) => ['file_ops_move', 'file_ops_create_dir', 'file_ops_rename'].includes(c.cmd)).map((c) => [c.cmd, c.args])).toEqual([
      // The merged folder was removed once empty: it is made again first.
      ['file_ops_create_dir', { parent: '/src', name: 'dir' }],
      ['file_ops_move', expect.objectContaining({ sources: ['/dst/dir/inner'], destDir: '/src/dir' })],
      ['file_ops_move', expect.objectContaining({ sources: ['/dst/dir/sub'], destDir: '/src/dir' })],
      ['file_ops_move', expect.objectContaining({ sources: ['/dst/c - Copy'], destDir: '/src' })],
      ['file_ops_rename', { path: '/src/c - Copy', newName: 'c', replace: false }],
    ])
  })
})

describe('rename', () => {
  it.each([true, false])('asks before a rename replaces what the trash cannot take (agreed: %s)', async (agree) => {
    const log: { cmd: string; args: Record<string, unknown> }[] = []
    backend(log, {
      file_ops_name_exists: () => true,
      file_ops_rename: (a) =>
        a.permanentReplace === true
          ? { ok: true, paths: ['/shm/a '], error: null }
          : { ok: false, paths: [], error: 'refused', errorCode: 'replace_permanent', errorParams: { name: 'a ' } },
    })
    const renaming = renameOne('/shm/b', 'a ', () => {})
    await until(() => nameConflictState.request !== null)
    answerNameConflict('replace')
    await until(() => confirmState.request !== null)
    expect(confirmState.request).toMatchObject({ names: ['a '], danger: true, defaultCancel: true })
    answerConfirm(agree)
    expect(await renaming).toBe(agree ? '/shm/a ' : null)
    expect(log.filter((c) => c.cmd === 'file_ops_rename').map((c) => c.args.permanentReplace)).toEqual(agree ? [undefined, true] : [undefined])
  })
})
