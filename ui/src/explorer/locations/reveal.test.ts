import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransportForTests, type RawAnswer } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { loadPlatformCapabilities, resetCapabilitiesForTests } from '../../platform/platformCapabilities'
import { resetSettingsCacheForTests } from '../../stores/settingsCache'
import { selection, setSelection } from '../selection'
import {
  navigateTo,
  primaryPaneState,
  registerLocationHooks,
  resetLocationStoresForTests,
  resetPanesForTests,
  revealItemsInNavigator,
  REVEAL_LISTING_CAP_MS,
} from '.'

const envelope = (value: unknown) => JSON.stringify({ ok: true, value })
const listing = (path: string, names: string[]) =>
  envelope({ path, entries: names.map((name) => ({ name, kind: 'file', size: 1, modifiedMs: null })), dirCount: 0, fileCount: names.length })

// The listings of "/srv/dir" asked for and not yet answered, oldest first.
let pending: ((text: string) => void)[]
let unhook: () => void

beforeEach(async () => {
  pending = []
  const fake = fakeTransport({
    platform_capabilities: () => ok({ os: 'linux', pathSeparator: '/', caseInsensitivePaths: false, driveLetters: false }),
    visit_stats_record: () => ok({ document: { visits: [] }, path: '', openCount: 1 }),
  })
  fake.transport.invokeRaw = async (cmd, args): Promise<RawAnswer> => {
    const path = (args as { path?: string }).path ?? ''
    if (cmd === 'navigator_list' && path === '/srv/home') return { text: listing(path, ['a.txt']) }
    if (cmd === 'navigator_list' && path === '/srv/dir') return { text: await new Promise<string>((resolve) => pending.push(resolve)) }
    return { result: await fake.transport.invoke(cmd, args) }
  }
  setTransportForTests(fake.transport)
  await loadPlatformCapabilities()
  await navigateTo('/srv/home')
  setSelection([])
  // As the tab model does: the tab opened for the folder reads it a moment later, in its own turn.
  unhook = registerLocationHooks({
    openPathInTab: (path) => {
      setTimeout(() => void navigateTo(path, { syncOpenState: false, recordHistory: false }), 0)
    },
  })
  vi.useFakeTimers()
})

afterEach(() => {
  vi.useRealTimers()
  unhook()
  setTransportForTests(null)
  resetCapabilitiesForTests()
  resetSettingsCacheForTests()
  resetPanesForTests()
  resetLocationStoresForTests()
})

describe('revealing an item in its folder', () => {
  it('selects it once the listing arrives, however long that takes on a loaded machine', async () => {
    const revealed = revealItemsInNavigator(['/srv/dir/b.txt'])
    await vi.advanceTimersByTimeAsync(0)
    expect(pending).toHaveLength(2)
    // The reveal's own read is overtaken by the tab's, which is slow to come.
    pending[0](listing('/srv/dir', ['b.txt']))
    await vi.advanceTimersByTimeAsync(10_000)
    expect(selection.selectedPaths).toEqual([])
    pending[1](listing('/srv/dir', ['a.txt', 'b.txt']))
    await vi.advanceTimersByTimeAsync(0)
    await revealed
    expect(primaryPaneState.listing?.path).toBe('/srv/dir')
    expect(selection.selectedPaths).toEqual(['/srv/dir/b.txt'])
  })

  it('gives up without selecting when the listing never comes, and when the pane goes elsewhere first', async () => {
    const never = revealItemsInNavigator(['/srv/dir/b.txt'])
    await vi.advanceTimersByTimeAsync(0)
    pending[0](listing('/srv/dir', ['b.txt']))
    await vi.advanceTimersByTimeAsync(REVEAL_LISTING_CAP_MS)
    await never
    expect(selection.selectedPaths).toEqual([])

    const overtaken = revealItemsInNavigator(['/srv/dir/b.txt'])
    await vi.advanceTimersByTimeAsync(0)
    pending[2](listing('/srv/dir', ['b.txt']))
    await vi.advanceTimersByTimeAsync(0)
    await navigateTo('/srv/home')
    await overtaken
    expect(selection.selectedPaths).toEqual([])
  })
})
