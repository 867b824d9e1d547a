import { shortcutsOverridesGet } from '../ipc/settings'
import { noteBootIssue } from './bootIssues'

let overrides: Record<string, unknown> = {}

export async function loadShortcutOverrides(): Promise<void> {
  const r = await shortcutsOverridesGet()
  if (!r.ok) {
    noteBootIssue('shortcut overrides', r.error)
    return
  }
  if (r.value && typeof r.value === 'object') overrides = r.value as Record<string, unknown>
}

export const shortcutOverrides = () => overrides
