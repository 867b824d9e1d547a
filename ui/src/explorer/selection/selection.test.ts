import { afterEach, describe, expect, it } from 'vitest'
import {
  arrowMove,
  clearSelection,
  initialTypeAhead,
  marqueeHits,
  nextAfterRemoval,
  selectRange,
  selection,
  setSelection,
  toggleSelected,
  typeAheadChar,
  typeAheadKey,
} from '.'

afterEach(clearSelection)

const order = ['a', 'b', 'c', 'd', 'e']

describe('selection model', () => {
  it('selects ranges over the display order and keeps edge anchors sound', () => {
    selectRange(order, null, 'c')
    expect([selection.selectedPaths, selection.selectionAnchor]).toEqual([['c'], 'c'])
    selectRange(order, 'c', 'a')
    expect([selection.selectedPaths, selection.selectionAnchor]).toEqual([['a', 'b', 'c'], 'c'])
    selectRange(order, 'c', 'elsewhere') // a row not in the order (the second pane) is selected alone
    expect(selection.selectedPaths).toEqual(['elsewhere'])
    setSelection(['b'])
    toggleSelected('b')
    expect([selection.selectedPaths, selection.selectionAnchor]).toEqual([[], 'b'])
  })

  it('finds the path to select after a removal', () => {
    expect(nextAfterRemoval(order, ['b', 'c'])).toBe('d')
    expect(nextAfterRemoval(order, ['d', 'e'])).toBe('c')
    expect(nextAfterRemoval(order, order)).toBeNull()
    expect(nextAfterRemoval(order, ['zz'])).toBeNull()
  })
})

describe('arrow keys', () => {
  const move = (
    key: 'ArrowUp' | 'ArrowDown' | 'ArrowLeft' | 'ArrowRight',
    selected: string[],
    columns = 1,
    shift = false,
    anchor = selected[0] ?? null,
    list = order,
  ) => arrowMove({ key, shift, order: list, selected, anchor, columns })

  it('starts at the ends with nothing selected and stops at the edges', () => {
    expect(move('ArrowDown', [])?.focus).toBe('a')
    expect(move('ArrowUp', [])?.focus).toBe('e')
    expect(move('ArrowUp', ['a'])?.focus).toBe('a')
    expect(move('ArrowDown', ['e'])?.focus).toBe('e')
    expect(move('ArrowDown', ['b'], 1, true)).toEqual({ paths: ['b', 'c'], anchor: 'b', focus: 'c' })
  })

  it('extends the range by one more row on each Shift+Arrow, from the row the last press reached', () => {
    const press = (key: 'ArrowUp' | 'ArrowDown', state: { paths: string[]; anchor: string; focus: string }, grid?: string[][]) =>
      arrowMove({ key, shift: true, order, selected: state.paths, anchor: state.anchor, focus: state.focus, columns: 1, grid })!
    for (const grid of [undefined, [['a'], ['b'], ['c'], ['d'], ['e']]]) {
      let state = { paths: ['b'], anchor: 'b', focus: 'b' }
      const seen: string[][] = []
      for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp'] as const) {
        state = press(key, state, grid)
        seen.push(state.paths)
        expect(state.anchor).toBe('b')
      }
      expect(seen).toEqual([
        ['b', 'c'],
        ['b', 'c', 'd'],
        ['b', 'c', 'd', 'e'],
        ['b', 'c', 'd'],
      ])
    }
  })

  it('moves by rows in a four-column grid only to cells that exist', () => {
    const ten = Array.from({ length: 10 }, (_, i) => String(i))
    expect(move('ArrowDown', ['6'], 4, false, '6', ten)?.focus).toBe('6')
    expect(move('ArrowDown', ['5'], 4, false, '5', ten)?.focus).toBe('9')
    expect(move('ArrowUp', ['2'], 4, false, '2', ten)?.focus).toBe('2')
    expect(move('ArrowRight', ['3'], 4, false, '3', ten)?.focus).toBe('4')
  })

  it('moves through a grouped grid by visual rows', () => {
    const grid = [[], ['a', 'b', 'c'], [], ['d', 'e']]
    const go = (key: 'ArrowUp' | 'ArrowDown' | 'ArrowLeft' | 'ArrowRight', at: string) =>
      arrowMove({ key, shift: false, order, selected: [at], anchor: at, columns: 3, grid })?.focus ?? null
    expect([go('ArrowDown', 'c'), go('ArrowUp', 'e'), go('ArrowUp', 'a'), go('ArrowRight', 'c'), go('ArrowLeft', 'd')]).toEqual(['e', 'b', null, null, null])
  })
})

describe('type-ahead', () => {
  const rows = ['Apple', 'Banana', 'apricot', 'Ábaco', 'Cherry']
  it('cycles on a repeated letter, extends the buffer, and starts over after a pause', () => {
    const s = initialTypeAhead()
    expect([typeAheadKey(s, rows, 'a', 10_000), typeAheadKey(s, rows, 'a', 10_100), typeAheadKey(s, rows, 'a', 10_200)]).toEqual([0, 2, 3])
    expect(typeAheadKey(s, rows, 'b', 20_000)).toBe(1)
    const t = initialTypeAhead()
    typeAheadKey(t, rows, 'a', 1000)
    expect(typeAheadKey(t, rows, 'b', 1500)).toBe(3) // "ab" matches Ábaco: accents are ignored
    expect(typeAheadKey(t, rows, 'c', 3000)).toBe(4) // more than 1200 ms later: a new buffer
  })

  it('takes letters, digits, blanks and "`" but not keys being composed or named keys', () => {
    expect(['ü', 'Ü', '7', ' ', '`', 'Enter', '-', '🙂'].map((key) => typeAheadChar({ key }))).toEqual(['ü', 'ü', '7', ' ', '`', null, null, null])
    expect(typeAheadChar({ key: 'a', isComposing: true })).toBeNull()
    expect(typeAheadChar({ key: 'a', keyCode: 229 })).toBeNull()
    const s = initialTypeAhead()
    expect(typeAheadKey(s, ['Uber', 'Zoo'], 'ü', 5000)).toBe(0)
  })
})

describe('marquee', () => {
  it('hits rows that overlap strictly and skips boxes without area', () => {
    const rows = [
      { path: 'a', box: { left: 0, top: 0, right: 100, bottom: 20 } },
      { path: 'b', box: { left: 0, top: 20, right: 100, bottom: 40 } },
      { path: 'c', box: { left: 0, top: 40, right: 100, bottom: 40 } },
    ]
    expect(marqueeHits({ left: 10, top: 5, right: 50, bottom: 20 }, rows)).toEqual(['a'])
    expect(marqueeHits({ left: 10, top: 5, right: 50, bottom: 45 }, rows)).toEqual(['a', 'b'])
    expect(marqueeHits({ left: 10, top: 5, right: 11, bottom: 45 }, rows)).toEqual([])
  })
})
