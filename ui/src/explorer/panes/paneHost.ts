// Where the panes reach the rest of the explorer: a new tab when the tab model is there, else the
// primary pane goes to the location.
import { locationHooks, navigateTo } from '../locations'

export function openLocationInNewTab(location: string | null | undefined): void {
  const target = location ?? ''
  if (!target) return
  if (locationHooks.openNewTab) void locationHooks.openNewTab(target)
  else void navigateTo(target)
}
