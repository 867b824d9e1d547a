import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  applyProgress,
  CONFIG_KEY,
  finishTask,
  loadTaskCenter,
  normalizeConfig,
  resetTaskCenterForTests,
  setTaskCenterConfig,
  startTask,
  TASKS_KEY,
  taskState,
} from './taskStore'

const DAY = 24 * 60 * 60 * 1000

beforeEach(() => {
  localStorage.clear()
  resetTaskCenterForTests()
})
afterEach(() => resetTaskCenterForTests())

describe('task records', () => {
  it('restores stored records: running ones are interrupted, kinds and numbers are repaired', () => {
    const now = Date.now()
    localStorage.setItem(
      TASKS_KEY,
      JSON.stringify([
        { id: 'a', kind: 'copy', status: 'running', firstSourceName: 'x', destDir: '/d', startedAt: now - 1000 },
        { id: 'b', kind: 'delete', status: 'completed', firstSourceName: 'y', destDir: '', startedAt: now - 500, endedAt: now - 400 },
        { id: 'c', kind: 'bogus', status: 'weird', bytesDone: -5, startedAt: now - 300 },
        { id: 'd', kind: 'move', status: 'completed', firstSourceName: 'f.txt', destDir: '/dest/', endedAt: now - 200 },
        { kind: 'copy' },
        { id: 'old', kind: 'copy', status: 'failed', endedAt: now - 8 * DAY },
      ]),
    )
    loadTaskCenter(now)
    const byId = Object.fromEntries(taskState.tasks.map((r) => [r.id, r]))
    expect(Object.keys(byId).sort()).toEqual(['a', 'b', 'c', 'd'])
    expect(byId.a.status).toBe('interrupted')
    expect(byId.b.kind).toBe('delete')
    expect(byId.c).toMatchObject({ kind: 'copy', status: 'interrupted', bytesDone: 0 })
    expect(byId.d.resultPaths).toEqual(['/dest/f.txt'])
    expect(byId.d.startedAt).toBe(now)
    expect(JSON.parse(localStorage.getItem(TASKS_KEY)!)).toHaveLength(4)
  })

  it('clamps the configuration and prunes to maxRecords, keeping running records', () => {
    expect(normalizeConfig({ retentionDays: 0.4, maxRecords: 'many' })).toEqual({ retentionDays: 1, maxRecords: 200 })
    expect(normalizeConfig({ retentionDays: 400.6, maxRecords: 3 })).toEqual({ retentionDays: 365, maxRecords: 10 })
    loadTaskCenter()
    const now = Date.now()
    for (let i = 0; i < 12; i++) {
      const id = startTask('copy', [`/src/f${i}`], '/dst')
      finishTask(id, true, null, 1, [`/dst/f${i}`])
      taskState.tasks.find((r) => r.id === id)!.endedAt = now - i * 1000
    }
    const running = startTask('move', ['/src/big'], '/dst')
    setTaskCenterConfig({ maxRecords: 10 })
    expect(taskState.tasks).toHaveLength(11)
    expect(taskState.tasks[0].id).toBe(running)
    expect(taskState.tasks.slice(1).map((r) => r.firstSourceName)).toEqual(Array.from({ length: 10 }, (_, i) => `f${i}`))
    expect(JSON.parse(localStorage.getItem(CONFIG_KEY)!)).toEqual({ retentionDays: 7, maxRecords: 10 })
  })

  it('adds progress of consecutive back-end calls onto one record and ignores other tasks', () => {
    loadTaskCenter()
    const id = startTask('copy', ['/a', '/b'], '/d')
    const rec = () => taskState.tasks.find((r) => r.id === id)!
    applyProgress({ taskId: id, phase: 'start', bytesDone: 0, bytesTotal: 100 })
    applyProgress({ taskId: id, phase: 'progress', bytesDone: 60, bytesTotal: 100 })
    applyProgress({ taskId: id, phase: 'done', bytesDone: 100, bytesTotal: 100, ok: true })
    applyProgress({ taskId: id, phase: 'start', bytesDone: 0, bytesTotal: 50 })
    applyProgress({ taskId: id, phase: 'progress', bytesDone: 'x', bytesTotal: -1 })
    expect(rec()).toMatchObject({ bytesDone: 100, bytesTotal: 150 })
    applyProgress({ taskId: id, phase: 'done', bytesDone: 20, ok: false, error: 'disk gone' })
    applyProgress({ taskId: 'someone-else', phase: 'progress', bytesDone: 999 })
    expect(rec()).toMatchObject({ bytesDone: 120, error: 'disk gone' })
    finishTask(id, true, null, 2, ['/d/a', ' '])
    expect(rec()).toMatchObject({ status: 'completed', bytesDone: 150, resultPaths: ['/d/a'], resultCount: 2 })
    applyProgress({ taskId: id, phase: 'progress', bytesDone: 1 })
    expect(rec().bytesDone).toBe(150)
    expect(id).toMatch(/^task-.+-\d+$/)
  })
})
