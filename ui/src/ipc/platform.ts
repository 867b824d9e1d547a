import { call } from './client'

export interface PlatformCapabilities {
  os: string
  arch: string
  primaryModifier: string
  pathSeparator: string
  globalSearchEngine: string
  [flag: string]: unknown
}

export const platformCapabilities = () => call<PlatformCapabilities>('platform_capabilities')
