import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../ipc/client'
import { fakeTransport, ok, type Handler } from '../testing/fakeTransport'
import { answerNameConflict, answerTransferError, nameConflictState, setApplyToAll, transferErrorState } from './conflictDialogs'
import {
  batchRenameNames,
  deletePaths,
  renamePath,
  fileOpErrorMessage,
  fileOpFailure,
  normalizeSources,
  recordCopy,
  recordCreate,
  recordMove,
  recordRename,
  resetFileOpsClientForTests,
  restorePaths,
  setFolderContentProbe,
  transferPaths,
  undoLast,
  undoStack,
} from './fileOpsClient'
import { resetTaskCenterForTests, taskState } from './taskStore'
import { answerConfirm, confirmState } from '../components/hosts/dialogs'
import { onEntryChanges, type EntryChange } from './entryChanges'
import { toasts } from '../components/hosts/toasts'

const tick = () => new Promise((r) => setTimeout(r, 0))
async function until(cond: () => boolean) {
  for (let i = 0; i < 100 && !cond(); i++) await tick()
  expect(cond()).toBe(true)
}

interface Call {
  cmd: string
  args: Record<string, unknown>
}
function backend(handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const log: Call[] = []
  const table: Record<string, Handler> = {}
  for (const [cmd, fn] of Object.entries(handlers))
    table[cmd] = (args) => {
      log.push({ cmd, args: args as Record<string, unknown> })
      const value = fn(args as Record<string, unknown>)
      return value && typeof value === 'object' && 'error' in value && (value as { rejected?: boolean }).rejected
        ? { ok: false, error: String((value as { error: string }).error) }
        : ok(value)
    }
  setTransportForTests(fakeTransport(table).transport)
  return log
}

beforeEach(() => {
  resetFileOpsClientForTests()
  resetTaskCenterForTests()
  setFolderContentProbe(null)
})
afterEach(() => setTransportForTests(null))

describe('transfers', () => {
  it('asks for each conflict, remembers "apply to all" for the rest and passes the choices on', async () => {
    const existing = new Set(['b', 'c', 'd'])
    const log = backend({
      file_ops_name_conflict_info: (a) => ({ exists: existing.has(String(a.name)), typeMismatch: a.name === 'b' }),
      file_ops_copy: (a) => ({ ok: true, paths: a.conflict === 'skip' ? [] : [`/dst/${String(a.sources).split('/').pop()}`], error: null }),
    })
    const done = transferPaths(['/src/a', '/src/b', '/src/c', '/src/d', '/src/a'], '/dst', 'copy')
    await until(() => nameConflictState.request?.name === 'b')
    expect(nameConflictState.request?.typeMismatch).toBe(true)
    answerNameConflict('replace')
    await until(() => nameConflictState.request?.name === 'c')
    setApplyToAll(true)
    answerNameConflict('skip')
    const result = await done
    expect(result).toEqual({ ok: true, paths: ['/dst/a', '/dst/b'], sources: ['/src/a', '/src/b'], error: null })
    expect(log.filter((c) => c.cmd === 'file_ops_copy').map((c) => [c.args.sources, c.args.conflict])).toEqual([
      [['/src/a'], 'keep'],
      [['/src/b'], 'replace'],
      [['/src/c'], 'skip'],
      [['/src/d'], 'skip'],
    ])
    expect(taskState.tasks[0]).toMatchObject({ kind: 'copy', status: 'completed', sourceCount: 4, resultPaths: ['/dst/a', '/dst/b'] })
  })

  it('cancel stops the transfer; a move into its own folder asks nothing; a copy onto itself asks at once', async () => {
    const log = backend({
      file_ops_name_conflict_info: () => ({ exists: true, typeMismatch: true }),
      file_ops_move: (a) => ({ ok: true, paths: a.sources, error: null }),
      file_ops_copy: () => ({ ok: true, paths: ['/dst/f (2)'], error: null }),
    })
    expect(await transferPaths(['/dst/f'], '/dst', 'move')).toMatchObject({ ok: true, paths: ['/dst/f'] })
    expect(log.map((c) => c.cmd)).toEqual(['file_ops_move'])
    expect(log[0].args.conflict).toBe('keep')

    const copy = transferPaths(['/dst/f'], '/dst', 'copy')
    await until(() => nameConflictState.request !== null)
    expect(nameConflictState.request?.typeMismatch).toBe(false)
    answerNameConflict('keep')
    expect(await copy).toMatchObject({ ok: true, paths: ['/dst/f (2)'] })

    const cancelled = transferPaths(['/src/x', '/src/y'], '/dst', 'copy')
    await until(() => nameConflictState.request !== null)
    answerNameConflict('cancel')
    expect(await cancelled).toEqual({ ok: false, paths: [], error: 'Cancelled' })
    expect(taskState.tasks[0]).toMatchObject({ status: 'failed', error: 'Cancelled' })
  })

  it.each([
    [true, 'completed'],
    [false, 'failed'],
  ] as const)('asks before a replace the trash cannot take deletes for good (agreed: %s)', async (agree, status) => {
    const log = backend({
      file_ops_name_conflict_info: () => ({ exists: true, typeMismatch: false }),
      file_ops_move: (a) =>
        a.permanentReplace === true
          ? { ok: true, paths: [`/shm/${String(a.sources).split('/').pop()}`], error: null }
          : { ok: false, paths: [], error: 'refused', errorCode: 'replace_permanent', errorParams: { name: ` ${String(a.sources).split('/').pop()}` } },
    })
    const done = transferPaths(['/src/a', '/src/b'], '/shm', 'move')
    await until(() => nameConflictState.request?.name === 'a')
    setApplyToAll(true)
    answerNameConflict('replace')
    await until(() => confirmState.request !== null)
    // The dialog names the item, marked as a name, and says that it goes for good; Enter refuses.
    expect(confirmState.request).toMatchObject({ message: expect.stringContaining('deletes it permanently'), names: [' a'], danger: true, defaultCancel: true })
    expect(confirmState.request?.message).toContain('“ a”')
    answerConfirm(agree)
    const result = await done
    const sent = log.filter((c) => c.cmd === 'file_ops_move').map((c) => [c.args.sources, c.args.permanentReplace])
    if (agree) {
      // Asked once for the transfer: the item goes again with the agreement, and so does the next.
      expect(sent).toEqual([
        [['/src/a'], undefined],
        [['/src/a'], true],
        [['/src/b'], true],
      ])
      expect(result).toMatchObject({ ok: true, paths: ['/shm/a', '/shm/b'] })
    } else {
      expect(sent).toEqual([[['/src/a'], undefined]])
      expect(result).toMatchObject({ ok: false, paths: [], error: 'Cancelled' })
    }
    expect(taskState.tasks[0].status).toBe(status)
  })

  it('tells once per operation where the old entries the trash refused were kept', async () => {
    toasts.splice(0)
    const keptFor = (source: string) => [{ path: `/d/${source}`, keptAs: `/d/${source.replace('.', ' (replaced).')}` }]
    backend({
      file_ops_name_conflict_info: () => ({ exists: false, typeMismatch: false }),
      file_ops_copy: (a) => {
        const name = String(a.sources).split('/').pop() as string
        return { ok: true, paths: [`/d/${name}`], error: null, ...(name === 'plain' ? {} : { keptReplaced: keptFor(name) }) }
      },
      file_ops_rename: () => ({ ok: true, paths: ['/d/a.txt'], error: null, keptReplaced: keptFor('a.txt') }),
    })
    // One kept entry: named, its blanks marked; the result itself is the transfer's as before.
    expect(await transferPaths(['/s/a .txt', '/s/plain'], '/d', 'copy')).toEqual({
      ok: true,
      paths: ['/d/a .txt', '/d/plain'],
      sources: ['/s/a .txt', '/s/plain'],
      error: null,
    })
    expect(toasts.map((t) => [t.message, t.names])).toEqual([
      ['The Recycle Bin did not take the old “a .txt”, so it was kept as “a  (replaced).txt”.', ['a .txt', 'a  (replaced).txt']],
    ])
    // Several: one toast with the count.
    await transferPaths(['/s/b.txt', '/s/c.txt'], '/d', 'copy')
    expect(toasts.at(-1)?.message).toBe('The Recycle Bin did not take 2 replaced items, so each was kept beside its name, marked “(replaced)”.')
    await renamePath('/d/b.txt', 'a.txt', true)
    expect(toasts.at(-1)?.message).toBe('The Recycle Bin did not take the old “a.txt”, so it was kept as “a (replaced).txt”.')
    expect(toasts).toHaveLength(3)
  })

  it('a failure after some items answers those items with their sources', async () => {
    backend({
      file_ops_name_conflict_info: () => ({ exists: false, typeMismatch: false }),
      file_ops_move: (a) =>
        String(a.sources) === '/s/2'
          ? { ok: false, paths: [], error: 'Failed to read directory: Input/output error (os error 5)', errorCode: 'io_failed' }
          : { ok: true, paths: [`/d/${String(a.sources).slice(3)}`], error: null },
    })
    const result = await transferPaths(['/s/1', '/s/2', '/s/3'], '/d', 'move')
    expect(result).toMatchObject({ ok: false, paths: ['/d/1'], sources: ['/s/1'], errorCode: 'io_failed' })
    expect(taskState.tasks[0]).toMatchObject({ status: 'failed' })
  })

  it('skips vanished move sources with a toast and completes', async () => {
    backend({
      file_ops_name_conflict_info: () => ({ exists: false, typeMismatch: false }),
      file_ops_move: (a) =>
        String(a.sources) === '/s/2'
          ? { ok: false, paths: [], error: 'gone', errorCode: 'path_missing' }
          : { ok: true, paths: [`/d/${String(a.sources).slice(3)}`], error: null },
    })
    const result = await transferPaths(['/s/1', '/s/2', '/s/3'], '/d', 'move')
    expect(result).toEqual({ ok: true, paths: ['/d/1', '/d/3'], sources: ['/s/1', '/s/3'], error: null })
    expect(taskState.tasks[0].status).toBe('completed')
  })

  it('retries an item in use, and an abort removes only what the copy created anew', async () => {
    let attempts = 0
    const log = backend({
      file_ops_name_conflict_info: (a) => ({ exists: a.name === 'old', typeMismatch: false }),
      file_ops_copy: (a) => {
        const name = String(a.sources).split('/').pop()
        if (name === 'locked' && attempts++ < 1) return { ok: false, paths: [], error: 'busy', errorClass: 'in-use' }
        if (name === 'full') return { ok: false, paths: [], error: 'No space left', errorClass: 'disk-full' }
        return { ok: true, paths: [`/dst/${name}`], error: null }
      },
      file_ops_delete_permanent: (a) => ({ ok: true, paths: a.paths, error: null }),
    })
    const done = transferPaths(['/src/new', '/src/old', '/src/locked', '/src/full'], '/dst', 'copy')
    await until(() => nameConflictState.request?.name === 'old')
    answerNameConflict('replace')
    await until(() => transferErrorState.request?.name === 'locked')
    answerTransferError('retry')
    await until(() => transferErrorState.request?.name === 'full')
    // The dialog says why, and the failure keeps its class for the notice.
    expect(transferErrorState.request?.reason).toEqual({ text: 'No space is left on the device', details: null })
    answerTransferError('abort')
    expect(await done).toEqual({ ok: false, paths: [], error: 'No space left', errorClass: 'disk-full' })
    const deletes = log.filter((c) => c.cmd === 'file_ops_delete_permanent')
    // "/dst/old" replaced an existing file: deleting it would lose both versions.
    expect(deletes.map((c) => c.args.paths)).toEqual([['/dst/new', '/dst/locked']])
    expect(taskState.tasks.find((r) => r.kind === 'copy')).toMatchObject({ status: 'failed', error: 'No space left' })
  })

  it('answers what the replies replaced, and an abort brings it back from the trash', async () => {
    const log = backend({
      file_ops_name_conflict_info: (a) => ({ exists: a.name !== 'full', typeMismatch: false }),
      file_ops_copy: (a) => {
        const name = String(a.sources).split('/').pop()
        if (name === 'full') return { ok: false, paths: [], error: 'No space left', errorClass: 'disk-full' }
        return { ok: true, paths: [`/dst/${name}`], error: null, replaced: [`/dst/${name}`] }
      },
      file_ops_restore: (a) => ({ ok: true, paths: a.paths, error: null }),
    })
    const done = transferPaths(['/src/a', '/src/b'], '/dst', 'copy')
    await until(() => nameConflictState.request?.name === 'a')
    setApplyToAll(true)
    answerNameConflict('replace')
    expect(await done).toEqual({ ok: true, paths: ['/dst/a', '/dst/b'], sources: ['/src/a', '/src/b'], error: null, replaced: ['/dst/a', '/dst/b'] })

    const aborted = transferPaths(['/src/a', '/src/full'], '/dst', 'copy')
    await until(() => nameConflictState.request?.name === 'a')
    answerNameConflict('replace')
    await until(() => transferErrorState.request?.name === 'full')
    answerTransferError('abort')
    expect(await aborted).toMatchObject({ ok: false, error: 'No space left' })
    expect(log.filter((c) => c.cmd === 'file_ops_restore').map((c) => c.args)).toEqual([{ paths: ['/dst/a'], conflict: 'replace' }])
  })

  it('keeps only outermost distinct sources', () => {
    expect(normalizeSources(['/a', '/a/b', '/a/', '/ab', 'C:\\A', 'c:/a/B', ' ', '/a ', '/a /x'])).toEqual(['/a', '/ab', 'C:\\A', '/a '])
  })
})

describe('restore', () => {
  // A restore that found its place taken and was then done beside it is one task, and it completed.
  it.each([
    [true, 'completed', ['/home/a (2).txt'], [undefined, 'keep']],
    [false, 'failed', [], [undefined]],
  ] as const)('keep both answered %s: the one record is %s', async (keep, status, paths, conflicts) => {
    const log = backend({
      file_ops_restore: (a) =>
        a.conflict === 'keep'
          ? { ok: true, paths: ['/home/a (2).txt'], error: null }
          : { ok: false, paths: [], error: 'exists', errorCode: 'name_exists', errorParams: { name: 'a.txt' } },
    })
    const asked: string[] = []
    const result = await restorePaths(['/home/a.txt'], undefined, async (taken) => {
      asked.push(String((taken.errorParams as { name: string }).name))
      expect(taskState.tasks.map((r) => r.status)).toEqual(['running'])
      return keep
    })
    expect(asked).toEqual(['a.txt'])
    expect(result.paths).toEqual(paths)
    expect(log.map((c) => c.args.conflict)).toEqual(conflicts)
    expect(taskState.tasks.map((r) => [r.kind, r.status])).toEqual([['restore', status]])
  })
})

describe('names and messages', () => {
  it.each([
    [['/x/a.txt', '/x/b.txt', '/x/c.md'], 'photo', ['photo.txt', 'photo (2).txt', 'photo (3).md']],
    [['/x/a.txt', '/x/b.png', '/x/c'], 'photo.jpg', ['photo.jpg', 'photo (2).jpg', 'photo (3).jpg']],
    [['/x/.bashrc', '/x/notes.'], ' .env ', ['.env', '.env (2)']],
    [['/x/a.txt'], '   ', []],
  ])('batch rename of %j with %j', (paths, template, names) => {
    expect(batchRenameNames(paths, template)).toEqual(names)
  })

  it('words error codes from the catalog; an unknown text goes under details, never as the message', () => {
    expect(fileOpErrorMessage({ errorCode: 'name_exists', errorParams: { name: 'a.txt' }, error: 'raw' })).toBe('“a.txt” already exists.')
    expect(fileOpFailure({ errorCode: 'no_such_code', error: 'raw text' })).toEqual({ text: 'The operation failed.', details: 'raw text' })
    expect(fileOpErrorMessage({})).toBe('The operation failed.')
  })

  it("says why a file-system operation failed, in the user's language", () => {
    for (const [error, shown] of [
      ['Failed to rename: Permission denied (os error 13)', 'The operation failed: permission denied'],
      ['Failed to create folder: No space left on device (os error 28)', 'The operation failed: no space is left on the device'],
      ['Failed to permanently delete: Read-only file system (os error 30)', 'The operation failed: the file system is read-only'],
    ])
      expect(fileOpFailure({ errorCode: 'io_failed', errorClass: 'access-denied', error })).toEqual({ text: shown, details: error })
  })
})

describe('undo', () => {
  it('brings back from the trash what a rename replaced, after renaming back', async () => {
    const log = backend({
      file_ops_rename: (a) => ({ ok: true, paths: [`/d/${String(a.newName)}`], error: null }),
      file_ops_restore: (a) => ({ ok: true, paths: a.paths, error: null }),
    })
    recordRename('/d/b ', '/d/b', ['/d/b'])
    expect(await undoLast()).toMatchObject({ ok: true, paths: ['/d/b ', '/d/b'], undone: { kind: 'rename' } })
    expect(log.map((c) => [c.cmd, c.args])).toEqual([
      ['file_ops_rename', { path: '/d/b', newName: 'b ', replace: false }],
      ['file_ops_restore', { paths: ['/d/b'] }],
    ])
    expect(undoStack).toHaveLength(0)
  })

  it('swaps back what a copy replaced and trashes what it made anew; a failed swap is what is left to undo', async () => {
    let swapFails = true
    const log = backend({
      file_ops_fingerprints: (a) => (a.paths as string[]).map(() => ({ size: 1, modifiedMs: 1 })),
      file_ops_delete: (a) => ({ ok: true, paths: a.paths, error: null }),
      file_ops_restore: (a) => (swapFails ? { ok: false, paths: [], error: 'Failed to restore: busy' } : { ok: true, paths: a.paths, error: null }),
    })
    recordCopy(['/d/new.txt', '/d/old.txt'], ['/d/old.txt'])
    await tick()
    expect(await undoLast()).toMatchObject({ ok: false, error: 'Failed to restore: busy' })
    swapFails = false
    expect(await undoLast()).toMatchObject({ ok: true, undone: { kind: 'copy' } })
    expect(log.filter((c) => c.cmd !== 'file_ops_fingerprints').map((c) => [c.cmd, c.args])).toEqual([
      ['file_ops_delete', { paths: ['/d/new.txt'] }],
      ['file_ops_restore', { paths: ['/d/old.txt'], conflict: 'replace' }],
      ['file_ops_restore', { paths: ['/d/old.txt'], conflict: 'replace' }],
    ])
    expect(undoStack).toHaveLength(0)
  })

  it('moves back first and then restores what the move replaced', async () => {
    const log = backend({
      navigator_stat: () => ({ kind: 'dir' }),
      file_ops_name_conflict_info: () => ({ exists: false, typeMismatch: false }),
      file_ops_move: (a) => ({ ok: true, paths: [`/src/${String(a.sources).split('/').pop()}`], error: null }),
      file_ops_restore: (a) => ({ ok: true, paths: a.paths, error: null }),
    })
    recordMove(['/dst/m.txt'], ['/src/m.txt'], ['/dst/m.txt'])
    expect(await undoLast()).toMatchObject({ ok: true, paths: ['/src/m.txt', '/dst/m.txt'] })
    expect(log.filter((c) => c.cmd === 'file_ops_move' || c.cmd === 'file_ops_restore').map((c) => c.cmd)).toEqual(['file_ops_move', 'file_ops_restore'])
    expect(log.at(-1)?.args).toEqual({ paths: ['/dst/m.txt'] })
  })

  it('refuses to undo a copy edited since, and never deletes a created folder that was filled', async () => {
    let size = 5
    let filled = true
    const log = backend({
      navigator_stat: () => ({ kind: 'dir', size: 0 }),
      navigator_list: () => ({ entries: filled ? [{ name: 'inside.txt' }] : [] }),
      file_ops_fingerprints: (a) => (a.paths as string[]).map(() => ({ size, modifiedMs: 1 })),
      file_ops_delete: (a) => ({ ok: true, paths: a.paths, error: null }),
      file_ops_delete_permanent: (a) => ({ ok: true, paths: a.paths, error: null }),
    })
    recordCopy(['/d/copy.txt'])
    await tick()
    size = 6
    expect(await undoLast()).toEqual({ ok: false, paths: [], error: null })
    expect(undoStack).toHaveLength(0)

    recordCreate('/d/New folder')
    await tick()
    expect(await undoLast()).toEqual({ ok: false, paths: [], error: null })
    filled = false
    recordCreate('/d/Empty')
    await tick()
    expect(await undoLast()).toMatchObject({ ok: true, undone: { kind: 'create', path: '/d/Empty' } })
    expect(log.filter((c) => c.cmd.startsWith('file_ops_delete')).map((c) => [c.cmd, c.args.paths])).toEqual([['file_ops_delete_permanent', ['/d/Empty']]])
    expect(await undoLast()).toEqual({ ok: false, paths: [], error: 'Nothing to undo' })
  })
})

describe('entries that went elsewhere', () => {
  it('tells the views what a delete removed and what a move or rename took elsewhere', async () => {
    const told: EntryChange[] = []
    const stop = onEntryChanges((change) => told.push(change))
    backend({
      file_ops_delete: (a) => ({ ok: true, paths: a.paths, error: null }),
      file_ops_rename: (a) => ({ ok: true, paths: [`/d/${String(a.newName)}`], error: null }),
      file_ops_name_conflict_info: () => ({ exists: false, typeMismatch: false }),
      file_ops_move: (a) =>
        String(a.sources) === '/s/gone'
          ? { ok: false, paths: [], error: 'gone', errorCode: 'path_missing' }
          : { ok: true, paths: ['/t/dir/x', '/t/dir/y'], sources: ['/s/dir/x', '/s/dir/y'], error: null },
      file_ops_copy: () => ({ ok: true, paths: ['/t/c'], error: null }),
    })
    await deletePaths(['/d/a', '/d/b'])
    await renamePath('/d/c', 'c2')
    await renamePath('/d/same', 'same')
    await transferPaths(['/s/gone', '/s/dir'], '/t', 'move')
    // A copy takes nothing away.
    await transferPaths(['/s/c'], '/t', 'copy')
    stop()
    expect(told).toEqual([
      { removed: ['/d/a', '/d/b'], moved: [] },
      { removed: [], moved: [{ from: '/d/c', to: '/d/c2' }] },
      {
        removed: [],
        moved: [
          { from: '/s/dir/x', to: '/t/dir/x' },
          { from: '/s/dir/y', to: '/t/dir/y' },
        ],
      },
    ])
  })
})
