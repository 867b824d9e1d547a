import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { clearSelection, selection, setSelection } from '../selection'
import { bindSelectionToListings, shownSelection } from './selectionScope'
import { paneLayout, primaryPaneState, resetPanesForTests, secondaryPaneState, setPaneListing, setPaneSourceOverride } from './state'
import type { PageEntry, PageListing } from './pageListing'

const entry = (path: string, kind = 'file'): PageEntry => ({ path, name: path.split('/').pop() ?? path, kind }) as PageEntry
const listing = (dir: string, names: string[]): PageListing => ({ path: dir, entries: names.map((n) => entry(`${dir}/${n}`)) }) as unknown as PageListing

function show(pane: 'primary' | 'secondary', dir: string, names: string[]) {
  setPaneListing(pane, listing(dir, names))
  ;(pane === 'primary' ? primaryPaneState : secondaryPaneState).location = dir
}

let release: (() => void) | null = null
afterEach(() => {
  release?.()
  resetPanesForTests()
  clearSelection()
})

describe('the selection is bound to the rows shown', () => {
  it('clears on another location or when search rows take the listing over, and commands see only rows', async () => {
    release = bindSelectionToListings()
    show('primary', '/d', ['a', 'b'])
    setSelection(['/d/a'])
    show('primary', '/d/a', ['x'])
    expect(selection.selectedPaths).toEqual([])
    expect(selection.selectionAnchor).toBeNull()

    setSelection(['/d/a/x'])
    setPaneSourceOverride('primary', [entry('/d/a/x/hit')])
    expect(selection.selectedPaths).toEqual([])

    // A stale path in the selection is never handed to a command, in either pane.
    setSelection(['/elsewhere', '/d/a/x/hit'])
    expect(shownSelection()).toEqual(['/d/a/x/hit'])
    paneLayout.dualPane = true
    show('secondary', '/s', ['k'])
    setSelection(['/s/k', '/d/a/x/hit', '/gone'])
    expect(shownSelection()).toEqual(['/s/k', '/d/a/x/hit'])
  })

  it('keeps the paths still listed when the same folder is listed again', async () => {
    release = bindSelectionToListings()
    show('primary', '/d', ['a', 'b', 'c'])
    setSelection(['/d/b', '/d/c'], '/d/c')
    setPaneListing('primary', listing('/d', ['a', 'b']))
    await nextTick()
    expect(selection.selectedPaths).toEqual(['/d/b'])
    expect(selection.selectionAnchor).toBe('/d/b')
  })
})
