// What choosing in the palette does: a row's item is activated after the palette closes (its toast, if
// any, is shown), the "view all" row opens the overlay, and a status line's action runs.
import type { ControllerOptions } from './controller'
import type { PaletteRow } from './groups'
import type { PaletteItem, PaletteSource, PaletteToast } from './types'

export interface ActivationHost {
  options: Pick<ControllerOptions, 'close' | 'toast' | 'translate'>
  openOverlay: () => Promise<void>
  // Searches again (after a status action that keeps the palette open).
  runPass: () => Promise<void>
}

export function createPaletteActivation({ options, openOverlay, runPass }: ActivationHost) {
  function showToast(toast: PaletteToast | void): void {
    if (toast && typeof toast === 'object' && toast.toastKey) options.toast(options.translate(toast.toastKey), toast.kind === 'error' ? 'error' : 'info')
  }

  async function activateRow(row: PaletteRow, ctrl: boolean): Promise<void> {
    if (row.viewAll) {
      void openOverlay()
      return
    }
    await activateItem(row.item, ctrl)
  }

  async function activateItem(item: PaletteItem, ctrl = false): Promise<void> {
    options.close()
    try {
      showToast(await item.activate({ ctrl }))
    } catch (e) {
      console.error('palette activation failed', e)
    }
  }

  async function runStatusAction(source: PaletteSource): Promise<void> {
    if (!source.unavailableAction) return
    if (!source.retainPanelOnStatusAction) options.close()
    try {
      await source.unavailableAction()
    } catch (e) {
      console.error('palette status action failed', e)
    }
    if (source.retainPanelOnStatusAction) await runPass()
  }

  return { activateRow, activateItem, runStatusAction }
}
