// Window controls of the page-drawn title bar and the opener; the host answers them, not the command table.
import { shellRequest } from './client'

export const windowMinimize = () => shellRequest<null>('window.minimize')
export const windowToggleMaximize = () => shellRequest<null>('window.toggleMaximize')
export const windowMaximize = () => shellRequest<null>('window.maximize')
export const windowIsMaximized = () => shellRequest<boolean>('window.isMaximized')
export const windowClose = () => shellRequest<null>('window.close')
export const windowHide = () => shellRequest<null>('window.hide')
export const windowStartDragging = () => shellRequest<null>('window.startDragging')
export const openUrl = (url: string) => shellRequest<null>('opener.openUrl', { url })
