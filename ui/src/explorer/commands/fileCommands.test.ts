import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { pageClipboard, resetFileOpsClientForTests, transferTouched } from '../../taskCenter/fileOpsClient'
import { resetTaskCenterForTests } from '../../taskCenter/taskStore'
import { bindExplorerHooks, explorerHooks } from './explorerHooks'
import { pasteIntoFolder } from './fileCommands'

const realRefresh = explorerHooks.refreshListings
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
})
