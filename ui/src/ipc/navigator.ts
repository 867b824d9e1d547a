import { call } from './client'

export const navigatorDefaultPath = () => call<string>('navigator_default_path')
