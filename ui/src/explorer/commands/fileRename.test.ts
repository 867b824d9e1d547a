import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { ToastMessage } from '../../components/hosts/toasts'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { answerNameConflict, nameConflictState } from '../../taskCenter/conflictDialogs'
import { resetFileOpsClientForTests, undoStack } from '../../taskCenter/fileOpsClient'
import { bindExplorerHooks, explorerHooks } from './explorerHooks'
import { commitRename } from './fileCommands'

const tick = () => new Promise((r) => setTimeout(r, 0))
async function until(cond: () => boolean) {
  for (let i = 0; i < 100 && !cond(); i++) await tick()
  expect(cond()).toBe(true)
}

const saved = { ...explorerHooks }
let existing: Set<string>
let log: { cmd: string; args: unknown }[]
const notices: string[] = []

beforeEach(() => {
  resetFileOpsClientForTests()
  notices.length = 0
  existing = new Set(['/d/b', '/d/b ', '/d/c', '/d/c '])
  const fake = fakeTransport({
    file_ops_name_exists: (a) => ok(existing.has(`${(a as { destDir: string }).destDir}/${(a as { name: string }).name}`)),
    file_ops_rename: (a) => {
      const { path, newName, replace } = a as { path: string; newName: string; replace: boolean }
      const target = `/d/${newName}`
      existing.delete(path)
      existing.add(target)
      return ok({ ok: true, paths: [target], error: null, ...(replace ? { replaced: [target] } : {}) })
    },
  })
  log = fake.log
  setTransportForTests(fake.transport)
  bindExplorerHooks({ selectedPaths: () => [], setSelection: () => {}, refreshListings: () => {} })
})
afterEach(() => {
  setTransportForTests(null)
  bindExplorerHooks(saved)
})

const notify = (message: ToastMessage) => void notices.push(typeof message === 'string' ? message : message.text)
const renames = () => log.filter((c) => c.cmd === 'file_ops_rename').map((c) => c.args)

describe('rename box', () => {
  it('renames nothing when the name is left as it was, a trailing blank included', async () => {
    await commitRename('/d/c ', 'c ', ['/d/c', '/d/c '], notify)
    await commitRename('/d/c', 'c', ['/d/c', '/d/c '], notify)
    await commitRename('/d/c', '   ', ['/d/c', '/d/c '], notify)
    expect(log).toEqual([])
    expect(undoStack).toEqual([])
  })

  it('takes a typed name as typed, blanks at its ends included', async () => {
    await commitRename('/d/c', ' new ', ['/d/c'], notify)
    expect(renames()).toEqual([{ path: '/d/c', newName: ' new ', replace: false }])
    expect(undoStack).toEqual([{ kind: 'rename', currentPath: '/d/ new ', previousName: 'c' }])
  })

  it('asks before it replaces the twin, and records what went to the trash for the undo', async () => {
    const done = commitRename('/d/b ', 'b', ['/d/b', '/d/b '], notify)
    await until(() => nameConflictState.request?.name === 'b')
    answerNameConflict('replace')
    await done
    expect(renames()).toEqual([{ path: '/d/b ', newName: 'b', replace: true }])
    expect(undoStack).toEqual([{ kind: 'rename', currentPath: '/d/b', previousName: 'b ', replaced: ['/d/b'] }])
  })
})
