// The Recycle Bin location as rows of the page. On a desktop without a trash window of its own, the page
// lists the trash itself: one row per trashed item (its path is the item inside the trash, its second line
// the folder it came from), with restore and permanent delete. Kinds, sizes and dates come from listing
// the trash's own folders, one listing per trash.
import { fileOpsRecycleList } from '../../ipc/fileOps'
import { navigatorList } from '../../ipc/navigator'
import { locationKey, parentLocation, RECYCLE_BIN_LOCATION } from '../../platform/locationRules'
import { countEntries, fromNavListing, type ListingResult, type PageEntry } from './pageListing'

// Trashed item (its path in the trash) → where it came from, for the rows shown last.
const originals = new Map<string, string>()

export const originalPathOf = (recyclePath: string): string | null => originals.get(locationKey(recyclePath)) ?? null

export async function listRecycleBin(): Promise<ListingResult> {
  const r = await fileOpsRecycleList()
  if (!r.ok) return { ok: false, error: r.error }
  const items = Array.isArray(r.value) ? r.value : []
  const details = new Map<string, PageEntry>()
  const folders = new Set(items.map((i) => parentLocation(i.recyclePath)).filter((p): p is string => !!p))
  await Promise.all(
    [...folders].map(async (folder) => {
      const listed = await navigatorList(folder, true)
      if (!listed.ok) return
      for (const e of fromNavListing(listed.value, folder).entries) details.set(locationKey(e.path), e)
    }),
  )
  originals.clear()
  const entries: PageEntry[] = items.map((item) => {
    const known = details.get(locationKey(item.recyclePath))
    originals.set(locationKey(item.recyclePath), item.originalPath)
    return {
      name: item.name,
      path: item.recyclePath,
      kind: known?.kind ?? 'file',
      isLink: known?.isLink ?? null,
      linkTarget: null,
      size: known?.size ?? 0,
      modifiedMs: known?.modifiedMs ?? null,
      providerKind: null,
      relativePath: parentLocation(item.originalPath) ?? item.originalPath,
    }
  })
  return { ok: true, listing: { path: RECYCLE_BIN_LOCATION, entries, ...countEntries(entries), requiredQuery: null, error: null } }
}
