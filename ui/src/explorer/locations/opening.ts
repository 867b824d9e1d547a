// Opening what the explorer lists: a folder is gone to, a file opened with the double-click action of the
// settings, a link followed to its target, a provider's item resolved and opened or downloaded.
import { SaidError, pageSaid } from '../../ipc/backendText'
import { navigatorStat } from '../../ipc/navigator'
import { ideOpenPath, openNativeOpenWithDialog, openPathDefault, openTorrentData, openTorrentTarget } from '../../ipc/openWith'
import { providerDownload, providerResolve } from '../../ipc/providers'
import { openUrl, revealItemInDir } from '../../ipc/window'
import { getCachedSettingsValues } from '../../stores/settingsCache'
import { i18n } from '../../i18n'
import { isProviderLocation } from '../../platform/locationRules'
import type { PageEntry } from './pageListing'
import { primaryPaneState } from './state'
import { navigateTo } from './navigation'
import { revealItemsInNavigator } from './reveal'

export const isLinkEntry = (entry: PageEntry) => entry.isLink === true || entry.name.toLowerCase().endsWith('.lnk')

async function throwUnlessOpened(r: Awaited<ReturnType<typeof openPathDefault>>, fallback: string): Promise<void> {
  if (!r.ok) throw new Error(r.error || fallback)
  if (!r.value?.success) throw new Error(r.value?.error || fallback)
}

export const FILE_ACTIONS = ['systemDefault', 'openWithDialog', 'reveal', 'vscode', 'cursor', 'trae', 'qoder', 'none'] as const

export function fileDoubleClickAction(): (typeof FILE_ACTIONS)[number] {
  const value = getCachedSettingsValues()?.['core.fileDoubleClickAction']
  return (FILE_ACTIONS as readonly string[]).includes(value as string) ? (value as (typeof FILE_ACTIONS)[number]) : 'systemDefault'
}

export async function openFile(path: string): Promise<void> {
  const action = fileDoubleClickAction()
  if (action === 'none') return
  if (action === 'openWithDialog') {
    const r = await openNativeOpenWithDialog(path)
    if (!r.ok) throw new Error(r.error)
    if (!r.value?.success && r.value?.error) throw new Error(r.value.error)
    return
  }
  if (action === 'reveal') {
    const r = await revealItemInDir(path)
    // A host without its own reveal shows the item in this window.
    if (!r.ok) await revealItemsInNavigator([path])
    return
  }
  if (action !== 'systemDefault') {
    const r = await ideOpenPath(action, path)
    if (!r.ok) throw new Error(r.error)
    if (!r.value?.success && r.value?.error) throw new Error(r.value.error)
    return
  }
  await throwUnlessOpened(await openPathDefault(path), 'Failed to open path')
}

// The message of opening a link whose target cannot be reached, by the back end's reason.
export function unreachableLinkMessageKey(error: string | null | undefined): string {
  if (error === 'LINK_TARGET_LOOP') return 'navigator.linkTargetLoop'
  if (error === 'LINK_TARGET_DENIED') return 'navigator.linkTargetDenied'
  if (error === 'LINK_TARGET_UNREADABLE') return 'navigator.linkTargetUnreadable'
  return 'navigator.linkTargetMissing'
}

// Opens a list entry: folders are navigated to, files opened with the double-click action.
export async function openEntry(entry: PageEntry): Promise<void> {
  if (isLinkEntry(entry) && entry.linkTarget && entry.linkTarget.trim()) {
    // A link read as a folder is followed at once; a broken one says so.
    if (entry.kind === 'dir') return navigateTo(entry.linkTarget)
    if (entry.linkBroken) throw new SaidError(pageSaid(i18n.global.t(unreachableLinkMessageKey(entry.linkTargetError), { target: entry.linkTarget })))
    // A link is followed when its target is a folder; a link to a file is opened like a file.
    const stat = await navigatorStat(entry.linkTarget)
    if (stat.ok && stat.value?.kind === 'dir') return navigateTo(entry.linkTarget)
    if (!stat.ok && isProviderLocation(entry.linkTarget)) return navigateTo(entry.linkTarget)
    if (!stat.ok) throw new Error(stat.error)
    return openFile(entry.path)
  }
  if (entry.kind === 'dir') return navigateTo(entry.path)
  if (isProviderLocation(entry.path) || isProviderLocation(primaryPaneState.location)) return openProviderItem(entry.path)
  return openFile(entry.path)
}

function stringField(record: Record<string, unknown> | null | undefined, key: string): string {
  const v = record?.[key]
  return typeof v === 'string' ? v.trim() : ''
}

export async function openProviderItem(uri: string): Promise<void> {
  const r = await providerResolve(uri)
  if (!r.ok) throw new Error(r.error)
  const answer = r.value ?? {}
  // A blank local path is none; any other is the back end's path and is used as it is (a name may end with a
  // blank on this host).
  const localPath = answer.localPath ?? ''
  if (localPath.trim()) return revealItemsInNavigator([localPath])
  const args = answer.actionArgs ?? {}
  if (answer.action === 'download') {
    const d = await providerDownload(uri)
    if (!d.ok) throw new Error(d.error)
    if (d.value?.error) throw new Error(d.value.error)
    const downloaded = d.value?.localPath ?? ''
    if (!d.value?.ok || !downloaded.trim()) throw new Error('Download did not return a local path')
    return revealItemsInNavigator([downloaded])
  }
  // Only a web address goes to the system's handler; any other scheme could open a local program or file.
  if (answer.action === 'open_url' && typeof args.url === 'string' && /^https?:\/\/[^/]/i.test(args.url.trim())) {
    const o = await openUrl(args.url)
    if (!o.ok) throw new Error(o.error)
    return
  }
  if (answer.action === 'push_to_downloads') {
    const magnet = stringField(args, 'magnetUrl')
    const torrent = stringField(args, 'torrentB64')
    const download = stringField(args, 'downloadUrl')
    const q = uri.indexOf('?')
    // An empty title is no title.
    const title = (q >= 0 ? new URLSearchParams(uri.slice(q + 1)).get('title') : null) || null
    if (magnet.startsWith('magnet:')) {
      return throwUnlessOpened(await openTorrentTarget(magnet, title), 'Failed to open magnet with the system default app')
    }
    if (torrent) {
      const name = stringField(args, 'torrentName') || title
      return throwUnlessOpened(await openTorrentData(name, torrent), 'Failed to open .torrent with the system default app')
    }
    if (/^https?:\/\//i.test(download)) return throwUnlessOpened(await openTorrentTarget(download, title), 'Failed to open torrent')
    throw new Error('This search result has no usable magnet or .torrent (the indexer may require login or an API key)')
  }
  throw new Error(answer.error || 'This provider item cannot be opened yet.')
}
