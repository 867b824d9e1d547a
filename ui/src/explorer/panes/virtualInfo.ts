// The information card shown for a special location (the guide, the Recycle Bin, provider locations),
// in place of file facts, by the details pane, the properties panel and the preview pane.
import { isGuideLocation, isProviderLocation, isProviderRoot, isRecycleBinLocation, providerBackendId } from '../locations'
import { formatBytes } from '../../i18n/byteSizes'
import { formatDateTime } from './paneFacts'

export interface VirtualInfoRow {
  key: string
  label: string
  value: string
  mono?: boolean
  copyable?: boolean
}

export interface VirtualInfoCard {
  glyph: string
  kindLabel: string
  rows: VirtualInfoRow[]
  hint: string
}

export interface CardEntry {
  name?: string | null
  kind?: string | null
  size?: number | null
  modifiedMs?: number | null
  providerKind?: string | null
}

type Translate = (key: string) => string

const BOOKMARK_KINDS = new Set(['bookmark', 'url', 'link', 'shortcut'])
export const MAX_QUERY_ROWS = 8

function providerBody(location: string): { path: string; query: string } {
  const body = location.trim().slice('zolt://'.length)
  const q = body.indexOf('?')
  return { path: (q >= 0 ? body.slice(0, q) : body).replace(/^\/+/, '').replace(/\/+$/, ''), query: q >= 0 ? body.slice(q + 1) : '' }
}

function lastSegment(path: string): string {
  const cut = path.lastIndexOf('/')
  const raw = cut >= 0 ? path.slice(cut + 1) : path
  try {
    return decodeURIComponent(raw)
  } catch {
    return raw
  }
}

export function buildVirtualInfoCard(
  location: string | null | undefined,
  entry: CardEntry | null | undefined,
  t: Translate,
  locale?: string,
): VirtualInfoCard | null {
  const text = (location ?? '').trim()
  if (!text) return null
  const pathRow = (): VirtualInfoRow => ({ key: 'path', label: t('properties.path'), value: text, mono: true })
  if (isGuideLocation(text))
    return {
      glyph: 'desktop',
      kindLabel: t('virtualInfo.kindGuide'),
      rows: [{ key: 'name', label: t('properties.name'), value: t('guide.title') }, pathRow()],
      hint: t('virtualInfo.hintSpecial'),
    }
  if (isRecycleBinLocation(text))
    return {
      glyph: 'recycle',
      kindLabel: t('virtualInfo.kindRecycle'),
      rows: [{ key: 'name', label: t('properties.name'), value: t('virtualInfo.recycleName') }, pathRow()],
      hint: t('virtualInfo.hintSpecial'),
    }
  if (!isProviderLocation(text)) return null

  const providerKind = (entry?.providerKind ?? '').trim().toLowerCase()
  const root = isProviderRoot(text)
  const backendId = root ? '' : providerBackendId(text)
  const { path, query } = providerBody(text)
  const isBackend = providerKind === 'backend' || (backendId !== '' && !path.includes('/'))
  let glyph: string
  let kind: string
  if (root) [glyph, kind] = ['cloud', 'virtualInfo.kindProviderRoot']
  else if (BOOKMARK_KINDS.has(providerKind)) [glyph, kind] = ['bookmark', 'virtualInfo.kindBookmark']
  else if (isBackend) [glyph, kind] = ['provider', 'virtualInfo.kindBackend']
  else if (entry?.kind === 'dir') [glyph, kind] = ['folder', 'virtualInfo.kindRemoteFolder']
  else if (entry?.kind === 'file') [glyph, kind] = ['document', 'virtualInfo.kindRemoteFile']
  else [glyph, kind] = ['provider', 'virtualInfo.kindRemoteItem']
  const kindLabel = t(kind)

  const segment = lastSegment(path)
  const name =
    (entry?.name ?? '').trim() ||
    (segment && segment.toLowerCase() !== 'root' ? segment : '') ||
    (root ? t('virtualInfo.remoteServicesName') : backendId || t('properties.unknown'))
  const rows: VirtualInfoRow[] = [
    { key: 'name', label: t('properties.name'), value: name },
    { key: 'kind', label: t('properties.kind'), value: kindLabel },
  ]
  if (backendId) rows.push({ key: 'backend', label: t('virtualInfo.backend'), value: backendId, mono: true })
  if (entry?.kind === 'file' && typeof entry.size === 'number' && Number.isFinite(entry.size))
    rows.push({ key: 'size', label: t('properties.size'), value: formatBytes(entry.size) })
  const modified = formatDateTime(entry?.modifiedMs, locale)
  if (modified) rows.push({ key: 'modified', label: t('properties.modified'), value: modified })
  rows.push(pathRow())
  if (query) {
    let count = 0
    for (const [key, value] of new URLSearchParams(query)) {
      if (count++ >= MAX_QUERY_ROWS) break
      const row: VirtualInfoRow = { key: `query:${key}`, label: key, value, mono: true }
      if (key.toLowerCase() === 'magnet' && value.trim() !== '') row.copyable = true
      rows.push(row)
    }
  }
  return { glyph, kindLabel, rows, hint: t('virtualInfo.hintRemote') }
}
