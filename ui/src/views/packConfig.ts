// The rows of a pack's configuration form: how a row's value is read from the settings, compared and saved.

export interface ConfigRow {
  id: string
  kind: string
  title?: string
  titleKey?: string
  description?: string
  descriptionKey?: string
  order?: number
  default?: string
  required?: boolean
  enumValues?: string[]
  settingKey: string
  env?: string
  managedReadonly?: boolean
  packId: string
  packName?: string
}

export interface ConfigGroup {
  packId: string
  packName: string
  items: ConfigRow[]
}

export function groupConfigRows(rows: ConfigRow[]): ConfigGroup[] {
  const groups: ConfigGroup[] = []
  for (const row of rows) {
    const id = row.packId ?? ''
    let group = groups.find((g) => g.packId === id)
    if (!group) groups.push((group = { packId: id, packName: row.packName || id, items: [] }))
    group.items.push(row)
  }
  return groups
}

// The form's value of a row, read from the settings document.
export function loadedValue(row: ConfigRow, value: unknown): string | number | boolean {
  if (row.kind === 'boolean') return value === true
  if (row.kind === 'number') {
    if (typeof value === 'number') return value
    if (typeof value === 'string' && value.trim()) {
      const n = Number(value)
      return Number.isFinite(n) ? n : 0
    }
    return 0
  }
  if (typeof value === 'string') return value
  if (value === null || value === undefined) return ''
  return typeof value === 'object' ? JSON.stringify(value) : String(value)
}

// The value that is saved and compared.
export function normalizedValue(row: ConfigRow, value: unknown): string | number | boolean {
  if (row.kind === 'boolean') return value === true
  if (row.kind === 'number') {
    const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : 0
    return Number.isFinite(n) ? n : 0
  }
  let text = typeof value === 'string' ? value.trim() : value === null || value === undefined ? '' : String(value).trim()
  if (row.settingKey.toLowerCase().endsWith('url')) text = text.replace(/\/+$/, '')
  return text
}

export function isNotSet(row: ConfigRow, value: unknown): boolean {
  if (row.kind === 'boolean') return false
  if (row.kind === 'number') return value === '' || value === null || value === undefined
  return typeof value !== 'string' || value.trim() === ''
}

export function changedRows(rows: ConfigRow[], current: Record<string, unknown>, loaded: Record<string, unknown>): ConfigRow[] {
  return rows.filter((r) => JSON.stringify(normalizedValue(r, current[r.settingKey])) !== JSON.stringify(normalizedValue(r, loaded[r.settingKey])))
}

export function savePatch(rows: ConfigRow[], current: Record<string, unknown>): Record<string, unknown> {
  const patch: Record<string, unknown> = {}
  for (const r of rows) patch[r.settingKey] = normalizedValue(r, current[r.settingKey])
  return patch
}
