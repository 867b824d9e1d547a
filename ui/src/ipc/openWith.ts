import { call } from './client'

export interface OpenToolEntry { id: string; name: string; enabled: boolean; available: boolean; resolvedPath: string | null; resolution: string; configuredPath: string; builtin: boolean; supportsProject: boolean; projectOpenMode: string; foldersOnly: boolean; projectArgs: string[]; fileExtensions: string[] }
export const ideListApps = () => call<OpenToolEntry[]>('ide_list_apps')
