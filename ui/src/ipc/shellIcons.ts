import { call } from './client'

export interface ShellIconResult {
  path: string
  dataUrl: string | null
  kind: string
  thumbMiss: string | null
}

export const shellIconGetMany = (paths: string[], size: number, preferThumbnail: boolean) =>
  call<ShellIconResult[]>('shell_icon_get_many', { paths, size, preferThumbnail })
