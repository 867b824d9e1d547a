// Task records of file operations: started and finished by the file-operation client, advanced by the
// back end's progress events, kept in local storage across restarts and pruned by age and count.
import { reactive } from 'vue'
import { onEvent } from '../ipc/client'
import { lastSegment, normalizePath, joinPath } from './paths'

export type TaskKind = 'copy' | 'move' | 'restore' | 'delete'
export type TaskStatus = 'running' | 'completed' | 'failed' | 'interrupted'

export interface TaskRecord {
  id: string
  kind: TaskKind
  status: TaskStatus
  firstSourceName: string
  sourceCount: number
  destDir: string
  bytesDone: number
  bytesTotal: number
  startedAt: number
  endedAt: number | null
  error: string | null
  resultCount: number
  resultPaths: string[]
}

export interface TaskCenterConfig {
  retentionDays: number
  maxRecords: number
}

export const TASKS_KEY = 'qfd.taskCenter.tasks.v1'
export const CONFIG_KEY = 'qfd.taskCenter.config.v1'
const DAY_MS = 24 * 60 * 60 * 1000
const KINDS: TaskKind[] = ['copy', 'move', 'restore', 'delete']

export const taskState = reactive<{ tasks: TaskRecord[]; config: TaskCenterConfig }>({
  tasks: [],
  config: { retentionDays: 7, maxRecords: 200 },
})

// Bytes done before the current back-end call of each running task.
const progressBase = new Map<string, number>()
const listeners = new Set<(record: TaskRecord) => void>()
let loaded = false
let unsubscribe: (() => void) | null = null
let counter = 0

function clampWhole(value: unknown, min: number, max: number, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN
  if (!Number.isFinite(n)) return fallback
  return Math.min(max, Math.max(min, Math.round(n)))
}

export function normalizeConfig(raw: unknown): TaskCenterConfig {
  const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {}
  return {
    retentionDays: clampWhole(o.retentionDays, 1, 365, 7),
    maxRecords: clampWhole(o.maxRecords, 10, 1000, 200),
  }
}

function nonNegative(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

function readJson(key: string): unknown {
  try {
    const text = storage()?.getItem(key)
    return text ? JSON.parse(text) : null
  } catch {
    return null
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value))
  } catch {
    // No storage or over quota: the records live in memory only.
  }
}

function storeTasks(): void {
  writeJson(TASKS_KEY, taskState.tasks)
}

// A stored record as this page can show it; a record left running by an earlier page is interrupted.
export function normalizeStoredRecord(raw: unknown, now: number): TaskRecord | null {
  if (!raw || typeof raw !== 'object') return null
  const o = raw as Record<string, unknown>
  if (typeof o.id !== 'string') return null
  const status: TaskStatus = o.status === 'completed' || o.status === 'failed' || o.status === 'interrupted' ? o.status : 'interrupted'
  const kind: TaskKind = KINDS.includes(o.kind as TaskKind) ? (o.kind as TaskKind) : 'copy'
  const firstSourceName = typeof o.firstSourceName === 'string' ? o.firstSourceName : ''
  const destDir = typeof o.destDir === 'string' ? o.destDir : ''
  let resultPaths = Array.isArray(o.resultPaths) ? o.resultPaths.filter((p): p is string => typeof p === 'string' && p.trim() !== '') : []
  if (status === 'completed' && resultPaths.length === 0 && destDir.trim() && firstSourceName) {
    resultPaths = [joinPath(normalizePath(destDir), firstSourceName)]
  }
  return {
    id: o.id,
    kind,
    status,
    firstSourceName,
    sourceCount: nonNegative(o.sourceCount),
    destDir,
    bytesDone: nonNegative(o.bytesDone),
    bytesTotal: nonNegative(o.bytesTotal),
    startedAt: typeof o.startedAt === 'number' && Number.isFinite(o.startedAt) ? Math.max(0, o.startedAt) : now,
    endedAt: typeof o.endedAt === 'number' && Number.isFinite(o.endedAt) ? Math.max(0, o.endedAt) : null,
    error: typeof o.error === 'string' ? o.error : null,
    resultCount: nonNegative(o.resultCount),
    resultPaths,
  }
}

const recordTime = (r: TaskRecord) => r.endedAt ?? r.startedAt

// Running records first, then the finished ones within the retention time, newest first, at most maxRecords.
export function pruneRecords(records: TaskRecord[], config: TaskCenterConfig, now: number): TaskRecord[] {
  const running = records.filter((r) => r.status === 'running')
  const cutoff = now - config.retentionDays * DAY_MS
  const finished = records
    .filter((r) => r.status !== 'running' && recordTime(r) >= cutoff)
    .sort((a, b) => recordTime(b) - recordTime(a))
    .slice(0, config.maxRecords)
  return [...running, ...finished]
}

export function loadTaskCenter(now = Date.now()): void {
  if (loaded) return
  loaded = true
  taskState.config = normalizeConfig(readJson(CONFIG_KEY))
  const list = readJson(TASKS_KEY)
  const records = Array.isArray(list) ? list.map((r) => normalizeStoredRecord(r, now)).filter((r): r is TaskRecord => r !== null) : []
  taskState.tasks = pruneRecords(records, taskState.config, now)
  storeTasks()
}

// Loads the stored records once and follows the back end's progress events.
export function startTaskCenter(): void {
  loadTaskCenter()
  if (!unsubscribe) {
    unsubscribe = onEvent((name, payload) => {
      if (name === 'file-ops-progress') applyProgress(payload)
    })
  }
}

function newTaskId(): string {
  counter += 1
  const uuid =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : `${Date.now().toString(36)}-${Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('')}`
  return `task-${uuid}-${counter}`
}

export function startTask(kind: TaskKind, sources: string[], destDir: string): string {
  const id = newTaskId()
  const record: TaskRecord = {
    id,
    kind,
    status: 'running',
    firstSourceName: sources.length ? lastSegment(sources[0]) : '',
    sourceCount: sources.length,
    destDir,
    bytesDone: 0,
    bytesTotal: 0,
    startedAt: Date.now(),
    endedAt: null,
    error: null,
    resultCount: 0,
    resultPaths: [],
  }
  taskState.tasks.unshift(record)
  storeTasks()
  const live = taskState.tasks[0]
  for (const listener of listeners) listener(live)
  return id
}

function runningRecord(id: string): TaskRecord | undefined {
  return taskState.tasks.find((r) => r.id === id && r.status === 'running')
}

export function finishTask(id: string, ok: boolean, error: string | null, resultCount?: number, resultPaths?: string[]): void {
  const record = runningRecord(id)
  if (!record) return
  record.status = ok ? 'completed' : 'failed'
  record.endedAt = Date.now()
  record.error = error ?? record.error
  if (ok) record.error = error
  if (resultCount !== undefined) record.resultCount = Math.max(0, resultCount)
  if (resultPaths) record.resultPaths = resultPaths.filter((p) => typeof p === 'string' && p.trim() !== '')
  if (ok && record.bytesTotal > 0) record.bytesDone = record.bytesTotal
  progressBase.delete(id)
  storeTasks()
}

export function applyProgress(payload: unknown): void {
  if (!payload || typeof payload !== 'object') return
  const p = payload as Record<string, unknown>
  if (typeof p.taskId !== 'string') return
  const record = runningRecord(p.taskId)
  if (!record) return
  const done = nonNegative(p.bytesDone)
  const total = nonNegative(p.bytesTotal)
  if (p.phase === 'start') {
    progressBase.set(record.id, record.bytesDone)
    record.bytesTotal = record.bytesTotal > 0 ? record.bytesTotal + total : total
    return
  }
  const base = progressBase.get(record.id) ?? 0
  if (p.phase === 'progress') {
    record.bytesDone = base + done
    if (total > 0 && record.bytesTotal < base + total) record.bytesTotal = base + total
  } else if (p.phase === 'done') {
    record.bytesDone = Math.max(record.bytesDone, base + done)
    if (p.ok === false && typeof p.error === 'string' && p.error && !record.error) record.error = p.error
  }
}

export function removeTask(id: string): void {
  const i = taskState.tasks.findIndex((r) => r.id === id)
  if (i < 0) return
  taskState.tasks.splice(i, 1)
  progressBase.delete(id)
  storeTasks()
}

export function clearFinishedTasks(): void {
  taskState.tasks = taskState.tasks.filter((r) => r.status === 'running')
  storeTasks()
}

export function setTaskCenterConfig(change: Partial<TaskCenterConfig>): void {
  taskState.config = normalizeConfig({ ...taskState.config, ...change })
  writeJson(CONFIG_KEY, taskState.config)
  taskState.tasks = pruneRecords(taskState.tasks, taskState.config, Date.now())
  storeTasks()
}

export function onTaskStarted(listener: (record: TaskRecord) => void): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}

// A transfer that the user stopped, or cancelled at a name conflict, ends as failed with this error text.
export const CANCELLED_ERROR = 'Cancelled'
export const isCancelledTask = (r: TaskRecord) => r.status === 'failed' && r.error === CANCELLED_ERROR

// Running first, then newest first, then by id.
export function displayOrder(records: TaskRecord[]): TaskRecord[] {
  return [...records].sort((a, b) => {
    const ra = a.status === 'running' ? 0 : 1
    const rb = b.status === 'running' ? 0 : 1
    if (ra !== rb) return ra - rb
    const t = recordTime(b) - recordTime(a)
    if (t !== 0) return t
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0
  })
}

export function resetTaskCenterForTests(): void {
  loaded = false
  unsubscribe?.()
  unsubscribe = null
  progressBase.clear()
  listeners.clear()
  taskState.tasks = []
  taskState.config = { retentionDays: 7, maxRecords: 200 }
}
