// Views, side-navigation items and routes that enabled feature packs contribute.
import { extensionHostListContributions } from '../ipc/extensions'
import { noteBootIssue } from './bootIssues'

let contributions: unknown = null

export async function loadContributions(): Promise<void> {
  const r = await extensionHostListContributions()
  if (!r.ok) {
    noteBootIssue('feature-pack contributions', r.error)
    contributions = null
    return
  }
  contributions = r.value
}

export const currentContributions = () => contributions
