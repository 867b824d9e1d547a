import { call } from './client'

export const providerPreload = () => call<unknown>('provider_preload')
