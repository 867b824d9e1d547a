// Small rules of the discovery view: the exclusion text, the route's query and a hit's folder.

export const blacklistLines = (text: string): string[] =>
  text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '')

export function routeQuery(value: unknown): string {
  const first = Array.isArray(value) ? value.find((v) => typeof v === 'string') : value
  return typeof first === 'string' ? first.trim() : ''
}

// Hits carry "/" as separator; the root keeps its own.
export function parentFolder(path: string): string {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path
  const cut = trimmed.lastIndexOf('/')
  if (cut < 0) return trimmed
  return cut === 0 ? '/' : trimmed.slice(0, cut)
}
