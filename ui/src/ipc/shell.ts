import { call } from './client'

export interface ShellMenuShown {
  success: boolean
  cancelled: boolean
  error: string | null
}
export interface TerminalApp {
  id: string
  name: string
  available: boolean
  supportsElevation: boolean
}
export interface TerminalLaunchResult {
  success: boolean
  error: string | null
  launcher: string | null
}
export interface IdeApp {
  id: string
  name: string
  available: boolean
  enabled?: boolean
  foldersOnly?: boolean
  fileExtensions?: string[]
}

export interface ShellMenuItem {
  id: number
  name: string
  verb: string | null
  children: ShellMenuItem[] | null
}
export interface ShellMenuList {
  success: boolean
  items: ShellMenuItem[]
  error: string | null
}
export const shellGetContextMenu = (path: string) => call<ShellMenuList>('shell_get_context_menu', { path })
export const shellInvokeContextMenuItem = (path: string, commandId: number, commandVerb: string | null) =>
  call<{ success: boolean; error: string | null }>('shell_invoke_context_menu_item', { path, commandId, commandVerb })
export const shellShowContextMenu = (path: string, x: number, y: number) => call<ShellMenuShown>('shell_show_context_menu', { path, x, y })
export const terminalListApps = () => call<TerminalApp[]>('terminal_list_apps')
export const openInTerminal = (path: string, terminalId: string | null, elevated: boolean) =>
  call<TerminalLaunchResult>('open_in_terminal', { path, terminalId, elevated })
export const ideListApps = () => call<IdeApp[]>('ide_list_apps')
