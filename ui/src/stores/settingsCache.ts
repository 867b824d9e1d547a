// The page's copy of the settings document and schema. One request at a time; a failed request is
// forgotten so that the next caller asks again.
import type { IpcResult } from '../ipc/client'
import { settingsGet, settingsSchemaGet, settingsSet, type SettingsDocument } from '../ipc/settings'

let documentValue: SettingsDocument | null = null
let documentRequest: Promise<IpcResult<SettingsDocument>> | null = null
let schemaValue: unknown = null
let schemaRequest: Promise<IpcResult<unknown>> | null = null

export function hydrateSettings(): Promise<IpcResult<SettingsDocument>> {
  if (!documentRequest) {
    const request = settingsGet().then((r) => {
      if (r.ok) documentValue = r.value
      else if (documentRequest === request) documentRequest = null
      return r
    })
    documentRequest = request
  }
  return documentRequest
}

export function hydrateSettingsSchema(): Promise<IpcResult<unknown>> {
  if (!schemaRequest) {
    const request = settingsSchemaGet().then((r) => {
      if (r.ok) schemaValue = r.value
      else if (schemaRequest === request) schemaRequest = null
      return r
    })
    schemaRequest = request
  }
  return schemaRequest
}

export const getCachedSettingsDocument = () => documentValue
export const getCachedSettingsValues = (): Record<string, unknown> | null => documentValue?.values ?? null
export const getCachedSettingsSchema = () => schemaValue

export function rememberSettingsDocument(doc: SettingsDocument): void {
  documentValue = doc
  documentRequest = Promise.resolve({ ok: true, value: doc })
}

// Saves a patch and keeps the saved document; the caller shows a failure its own way.
export async function saveSettingsPatch(patch: Record<string, unknown>): Promise<IpcResult<SettingsDocument>> {
  const r = await settingsSet(patch)
  if (r.ok) rememberSettingsDocument(r.value)
  return r
}

export function rememberSettingsSchema(schema: unknown): void {
  schemaValue = schema
  schemaRequest = Promise.resolve({ ok: true, value: schema })
}

export function invalidateSettingsCache(): void {
  documentValue = null
  documentRequest = null
}

export function resetSettingsCacheForTests(): void {
  invalidateSettingsCache()
  schemaValue = null
  schemaRequest = null
}
