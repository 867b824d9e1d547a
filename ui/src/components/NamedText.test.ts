import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import EntryName from './EntryName.vue'
import { nameParts, splitAtNames } from './nameBlanks'

describe('texts that quote names', () => {
  it.each([
    [
      'Delete “a ”?',
      ['a '],
      [
        ['Delete “', false],
        ['a ', true],
        ['”?', false],
      ],
    ],
    // The path before the name it ends with; blanks alone name nothing.
    [
      '“b ” in /d/b ',
      ['b ', '/d/b ', ' '],
      [
        ['“', false],
        ['b ', true],
        ['” in ', false],
        ['/d/b ', true],
      ],
    ],
    ['no name here', ['x'], [['no name here', false]]],
    [
      'a  a',
      ['a'],
      [
        ['a', true],
        ['  ', false],
        ['a', true],
      ],
    ],
  ] as const)('%j cut at %j', (text, names, pieces) => {
    expect(splitAtNames(text, names).map((p) => [p.text, p.name])).toEqual(pieces)
  })
})

describe('names with blanks', () => {
  it.each([
    ['dir', [], 'dir', []],
    ['dir ', [], 'dir', [' ']],
    ['  a  (2)', [' ', ' '], 'a  (2)', []],
    ['\u00a0x\t', ['\u00a0'], 'x', ['\t']],
    ['   ', [' ', ' ', ' '], '', []],
  ])('%j keeps its blanks apart at the ends', (name, lead, body, trail) => {
    expect(nameParts(name)).toEqual({ lead, body, trail })
  })

  it('marks the blanks at either end and keeps every blank of the name in its text', () => {
    const names = ['a', 'a ', ' a', 'a  (2)']
    const shown = names.map((name) => mount(EntryName, { props: { name } }))
    expect(shown.map((w) => w.element.textContent)).toEqual(names)
    expect(shown.map((w) => w.findAll('.name-blank').length)).toEqual([0, 1, 1, 0])
    // The twins look different: one carries a mark the other lacks.
    expect(shown[0].html()).not.toEqual(shown[1].html())
  })
})
