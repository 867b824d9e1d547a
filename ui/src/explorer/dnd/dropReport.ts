// A drop on a folder target (a row, a pane, a tab, a crumb, a places row) carried out and reported: a
// success toast with the count and the target's name, the error otherwise (nothing for an empty drop).
import { showErrorToast, showToast } from '../../components/hosts/toasts'
import { isProviderLocation, isVirtualLocation, locationDisplayName } from '../../platform/locationRules'
import { dropOnTarget, type DropResult } from './dragDrop'
import { sayBackend } from '../../ipc/backendText'

type Translate = (key: string, params?: Record<string, unknown>) => string

export async function dropAndReport(event: DragEvent, target: string, t: Translate, targetName?: string): Promise<DropResult> {
  const result = await dropOnTarget(event, target)
  if (result.ok) {
    const key = result.mode === 'move' ? 'navigator.movedInto' : result.mode === 'link' ? 'navigator.linkedInto' : 'navigator.copiedInto'
    const name = targetName ?? locationDisplayName(target)
    showToast(t(key, { count: result.count, name }), 'success', { names: [name] })
  } else if ('error' in result && result.error !== 'empty')
    showErrorToast(result.error === 'failed' ? t('contextMenu.opFailed') : sayBackend(result.error, 'fileOps', 'contextMenu.opFailed'))
  return result
}

// Whether a location is a real folder that takes drops: not the guide, the Recycle Bin, another virtual
// location or a provider location.
export function acceptsFileDrops(location: string): boolean {
  const l = location
  return !!l && !isVirtualLocation(l) && !isProviderLocation(l)
}
