import { call } from './client'

export const aiSkillsImport = (sourcePath: string, name: string | null) => call<unknown>('ai_skills_import', { sourcePath, name })
