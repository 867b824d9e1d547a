// How a checklist row becomes card text: the catalogs replace the back end's titles; its detail and fix texts
// are put in words by ipc/backendText.
import type { DepsProbeItem, DepsProbeReport } from '../../ipc/depsProbe'

export interface Catalog {
  t: (key: string, named?: Record<string, unknown>) => string
  te: (key: string) => boolean
}

// Row id → the managed dependency its Start and Stop buttons act on.
export const MANAGED_IDS: Record<string, string> = {
  knowledge_service: 'zolt.knowledge',
  tool_gateway: 'zolt.tool-runtime',
  zolt_gateway: 'zolt.file-gateway',
}

const pick = (c: Catalog, key: string, fallback: string) => (c.te(key) ? c.t(key) : fallback)

export const itemTitle = (c: Catalog, row: DepsProbeItem) => pick(c, `health.deps.items.${row.id}.title`, row.title)

export const statusLabel = (c: Catalog, status: string) => pick(c, `health.deps.status.${status}`, status)
export const kindLabel = (c: Catalog, kind: string) => pick(c, `health.deps.kind.${kind}`, kind)

export function failureText(c: Catalog, row: DepsProbeItem): string | null {
  if (!row.unavailableReason) return null
  const key = `managedDep.failure.${row.unavailableReason}`
  return c.te(key) ? c.t(key) : null
}

export function modeChip(c: Catalog, row: DepsProbeItem): string | null {
  return row.mode === 'config' || row.mode === 'managed' ? c.t(`managedDep.status.${row.mode}`) : null
}

export const showActions = (row: DepsProbeItem) => row.actionable === true && row.unavailableReason !== 'both'

export type BannerTone = 'success' | 'warning' | 'error'
export function summary(c: Catalog, report: DepsProbeReport): { tone: BannerTone; text: string } {
  if (!report.requiredOk) return { tone: 'error', text: c.t('health.deps.summaryRequiredMissing', { count: report.missingRequired }) }
  if (report.missingOptional > 0) return { tone: 'warning', text: c.t('health.deps.summaryOptionalMissing', { count: report.missingOptional }) }
  return { tone: 'success', text: c.t('health.deps.summaryAllOk') }
}

// The chip and card-edge tone of each status tone.
export const TONE_CHIPS = { success: 'ok', danger: 'down', warning: 'warn', neutral: 'stub' } as const

// The report's counts with the rows the card shows differently (the tool gateway as it answers now)
// counted as shown, so the summary never counts a card that reads "ok" as missing. Counts of rows the
// report does not list (the fallback report's one required miss) stay as they are.
export function shownReport(report: DepsProbeReport, shown: (row: DepsProbeItem) => string): DepsProbeReport {
  const missing = (kind: string, status: string) => (kind === 'required' ? status !== 'ok' : status === 'missing' || status === 'notRunning')
  let missingRequired = report.missingRequired
  let missingOptional = report.missingOptional
  for (const row of report.items) {
    const status = shown(row)
    if (status === row.status) continue
    const delta = Number(missing(row.kind, status)) - Number(missing(row.kind, row.status))
    if (row.kind === 'required') missingRequired = Math.max(0, missingRequired + delta)
    else if (row.kind === 'optional') missingOptional = Math.max(0, missingOptional + delta)
  }
  return { ...report, missingRequired, missingOptional, requiredOk: report.requiredOk && missingRequired === 0 }
}

export function statusTone(status: string): 'success' | 'danger' | 'warning' | 'neutral' {
  if (status === 'ok') return 'success'
  if (status === 'missing') return 'danger'
  if (status === 'warn' || status === 'unbridged' || status === 'starting' || status === 'notRunning') return 'warning'
  return 'neutral'
}

// What the card knows of a managed row beyond the report: its record and, for the tool gateway, whether the
// gateway answers now.
export interface ManagedState {
  mode: string
  spawned: boolean
  health: string
  baseUrl: string
  reachable?: boolean
  // For the tool gateway: whether its pack is enabled (the gateway is started through it).
  packEnabled?: boolean
}

export function managedStates(records: unknown): Record<string, ManagedState> {
  const out: Record<string, ManagedState> = {}
  if (!Array.isArray(records)) return out
  for (const r of records as Record<string, unknown>[]) {
    if (typeof r?.id !== 'string') continue
    const pid = r.spawnedPid
    out[r.id] = {
      mode: typeof r.mode === 'string' ? r.mode : '',
      spawned: typeof pid === 'number' && pid > 0,
      health: typeof r.health === 'string' ? r.health : 'unknown',
      baseUrl: typeof r.baseUrl === 'string' ? r.baseUrl : '',
    }
  }
  return out
}

// The status the card shows: what the gateway answers now where that is known; "starting" only while the
// record says a start is under way; a record that was never checked is shown as such.
export function cardStatus(row: DepsProbeItem, state: ManagedState | undefined): string {
  if (!state) return row.status
  if (state.reachable === true) return 'ok'
  if (state.reachable === false) return state.health === 'starting' && state.spawned ? 'starting' : 'notRunning'
  if (row.status === 'starting' && state.health === 'unknown') return 'unknown'
  return row.status
}

// Start acts on a managed record and on the tool gateway (which the program can start in either mode);
// Stop only on a process the program started itself. Otherwise the hint says why not.
export function managedActions(row: DepsProbeItem, state: ManagedState | undefined): { start: boolean; stop: boolean; hints: string[] } {
  const mode = state?.mode || row.mode || ''
  const gatewayStarts = row.id === 'tool_gateway' && state?.packEnabled !== false
  const start = gatewayStarts || (mode === 'managed' && row.id !== 'tool_gateway')
  const stop = state?.spawned === true && state.reachable !== false
  const hints: string[] = []
  if (!start) hints.push(row.id === 'tool_gateway' ? 'managedDep.hint.packDisabled' : 'managedDep.hint.connectMode')
  // The connect-mode hint already says that such a service is neither started nor stopped here.
  if (start && !stop && state?.reachable !== false) hints.push('managedDep.hint.notStartedHere')
  return { start, stop, hints }
}

// The failure line: a service that does not answer is named with its address, not blamed on a missing pack.
export function managedFailureText(c: Catalog, row: DepsProbeItem, state: ManagedState | undefined): string | null {
  // A gateway that answers now has no failure, whatever the record last said.
  if (state?.reachable === true) return null
  if (state && (state.reachable === false || row.unavailableReason === 'configOnly')) {
    const url = state.baseUrl || '—'
    return managedActions(row, state).start ? c.t('managedDep.failure.notAnsweringStart', { url }) : c.t('managedDep.failure.notAnswering', { url })
  }
  return failureText(c, row)
}
