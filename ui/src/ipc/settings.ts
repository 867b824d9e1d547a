import { call } from './client'

export interface SettingsDocument {
  version: number
  values: Record<string, unknown>
}

export const settingsGet = () => call<SettingsDocument>('settings_get')
export const settingsSchemaGet = () => call<unknown>('settings_schema_get')
export const shortcutsOverridesGet = () => call<unknown>('shortcuts_overrides_get')
export const settingsSet = (patch: Record<string, unknown>) => call<SettingsDocument>('settings_set', { patch })
export const shortcutsOverridesSet = (overrides: Record<string, unknown>) => call<unknown>('shortcuts_overrides_set', { overrides })
