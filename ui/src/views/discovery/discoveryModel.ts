// Small rules of the discovery view: the exclusion text, the route's query and a hit's folder.
import { parentDir } from '../../taskCenter/paths'

// The exclusion text is read one entry a line, as the settings form reads its lists.
export { parseLines as blacklistLines } from '../settings/settingsModel'

export function routeQuery(value: unknown): string {
  const first = Array.isArray(value) ? value.find((v) => typeof v === 'string') : value
  return typeof first === 'string' ? first.trim() : ''
}

// A hit's folder; a path without a parent stands for itself.
export const parentFolder = (path: string): string => parentDir(path) || path
