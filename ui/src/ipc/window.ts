// Window controls of the page-drawn title bar and the opener; the host answers them, not the command table.
import { shellRequest, type IpcResult } from './client'

export const windowMinimize = () => shellRequest<null>('window.minimize')
export const windowToggleMaximize = () => shellRequest<null>('window.toggleMaximize')
export const windowMaximize = () => shellRequest<null>('window.maximize')
export const windowIsMaximized = () => shellRequest<boolean>('window.isMaximized')
export const windowClose = () => shellRequest<null>('window.close')
export const windowHide = () => shellRequest<null>('window.hide')
export const windowStartDragging = () => shellRequest<null>('window.startDragging')
export const openUrl = (url: string) => shellRequest<null>('opener.openUrl', { url })
// The desktop's file manager shows the item selected; a host without one answers with an error.
export const revealItemInDir = (path: string) => shellRequest<null>('opener.revealItemInDir', { paths: [path] })
export const windowSetMinSize = (width: number, height: number) => shellRequest<null>('window.setMinSize', { width, height })
export const windowSetSize = (width: number, height: number) => shellRequest<null>('window.setSize', { width, height })
export const windowInnerSize = () => shellRequest<{ width: number; height: number }>('window.innerSize')
export const windowScaleFactor = () => shellRequest<number>('window.scaleFactor')
// The host's file chooser; the answer is the chosen path, or null when the user cancelled.
export interface OpenDialogOptions {
  directory?: boolean
  multiple?: boolean
  extensions?: string[]
  title?: string
  filterName?: string
  folderLabel?: string
  acceptLabel?: string
}
export const openDialog = (options: OpenDialogOptions) => shellRequest<string | null>('dialog.open', options)
// The program's configuration folder, as the host's path service names it.
export const resolveAppConfigDir = () => shellRequest<string>('path.appConfigDir')

// The desktop window hands a close request from the window manager to this handler (one at a time); a
// page without one lets the window close.
export function onWindowCloseRequested(handler: () => void): () => void {
  const slot = window as unknown as { __qfdCloseRequested?: () => void }
  slot.__qfdCloseRequested = handler
  return () => {
    if (slot.__qfdCloseRequested === handler) delete slot.__qfdCloseRequested
  }
}

// What a drag out of the window ended with: dropped or cancelled, and where the pointer was.
export interface DragOutcome {
  result: 'Dropped' | 'Cancel'
  cursorPos: { x: number; y: number }
}
export interface DragOutRequest {
  item: string[]
  image: string | null // a PNG data URL or an image file's path
  options: { mode: 'copy' | 'move' }
  onEvent: (outcome: DragOutcome) => void
}
// The window's drag-out plugin: a native drag of the files, answered once it has ended. A drag that ran
// tells its outcome to onEvent; one refused before it began (nothing armed, another drag running) does not.
export async function startDrag(request: DragOutRequest): Promise<IpcResult<null>> {
  const r = await shellRequest<DragOutcome | null>('drag.startDrag', { item: request.item, image: request.image, options: request.options })
  if (!r.ok) return r
  if (r.value) request.onEvent(r.value)
  return { ok: true, value: null }
}
