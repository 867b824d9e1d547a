import { call } from './client'

export interface ShellVerbStatus { registered: boolean; note?: string | null; [k: string]: unknown }
export const favoritesOsHookStatus = () => call<ShellVerbStatus>('favorites_os_hook_status')
export const favoritesOsHookSetEnabled = (enabled: boolean) => call<ShellVerbStatus>('favorites_os_hook_set_enabled', { enabled })
