// How a checklist row becomes card text: the catalogs replace the back end's titles (and, where they carry
// them, its detail and fix texts); anything they lack is shown as the back end wrote it.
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

export function itemText(c: Catalog, row: DepsProbeItem, field: 'detail' | 'fix'): string {
  const byStatus = `health.deps.items.${row.id}.${row.status}.${field}`
  if (c.te(byStatus)) return c.t(byStatus)
  return pick(c, `health.deps.items.${row.id}.${field}`, row[field])
}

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

export function statusTone(status: string): 'success' | 'danger' | 'warning' | 'neutral' {
  if (status === 'ok') return 'success'
  if (status === 'missing') return 'danger'
  if (status === 'warn' || status === 'unbridged' || status === 'starting') return 'warning'
  return 'neutral'
}
