import { call } from './client'

export const extensionHostListContributions = () => call<unknown>('extension_host_list_contributions')
