// The performance probe (console lines kept in a buffer) and the spans recorded in perf-baseline mode.
import { readStorageFlag } from './startupMarks'

export interface PerfSpan {
  name: string
  ms: number
  detail?: string
}

export const MAX_SPANS = 500
export const MAX_PROBE_LINES = 3000

const spans: PerfSpan[] = []
const probeLines: string[] = []
let recording = false
let globalsInstalled = false

export type Detail = Record<string, unknown> | undefined

export function perfProbeEnabled(): boolean {
  return readStorageFlag('qfd.perfProbe')
}

function detailText(detail: Detail): string {
  if (!detail) return ''
  let out = ''
  for (const [key, value] of Object.entries(detail)) {
    if (value === undefined || value === null || value === '') continue
    out += ` ${key}=${String(value)}`
  }
  return out
}

function pushProbeLine(line: string): void {
  probeLines.push(line)
  if (probeLines.length > MAX_PROBE_LINES) probeLines.splice(0, probeLines.length - MAX_PROBE_LINES)
  if (!globalsInstalled) installProbeGlobals()
}

function installProbeGlobals(): void {
  globalsInstalled = true
  const g = globalThis as Record<string, unknown>
  g.__qfdPerfDump = () => {
    const text = probeLines.join('\n')
    try {
      void navigator.clipboard?.writeText(text).catch(() => {})
    } catch {
      // Clipboard access is optional here.
    }
    console.info(`[QFD_perf] dump ${probeLines.length} lines (copied to clipboard):\n${text}`)
    return text
  }
  g.__qfdPerfClear = () => {
    probeLines.length = 0
    console.info('[QFD_perf] cleared')
  }
}

export function perfProbeLog(name: string, detail?: Detail): void {
  if (!perfProbeEnabled()) return
  const line = `[QFD_perf] ${name}${detailText(detail)}`
  console.info(line)
  pushProbeLine(line)
}

export function setPerfSpanRecording(on: boolean): void {
  recording = on
}

export function perfSpans(): readonly PerfSpan[] {
  return spans
}

export function probeBuffer(): readonly string[] {
  return probeLines
}

export async function perfSpan<T>(name: string, operation: () => Promise<T>, detail?: (result: T | undefined) => Detail): Promise<T> {
  const probe = perfProbeEnabled()
  if (!probe && !recording) return operation()
  const start = performance.now()
  let result: T | undefined
  try {
    result = await operation()
    return result
  } finally {
    const ms = Math.round((performance.now() - start) * 10) / 10
    const d = detail ? detail(result) : undefined
    const text = detailText(d).trim()
    if (recording && spans.length < MAX_SPANS) spans.push(text ? { name, ms, detail: text } : { name, ms })
    if (probe) {
      const line = `[QFD_perf] ${name} ${ms.toFixed(1)}ms${detailText(d)}`
      console.info(line)
      pushProbeLine(line)
    }
  }
}

export function resetPerfForTests(): void {
  spans.length = 0
  probeLines.length = 0
  recording = false
}
