import { describe, expect, it } from 'vitest'
import { initialSelection } from './renameState'

describe('inline rename', () => {
  it.each([
    ['report.final.pdf', false, [0, 12]],
    ['.bashrc', false, [0, 7]],
    ['archive.d', true, [0, 9]],
    ['README', false, [0, 6]],
  ])('selects the right part of %s', (name, isDir, range) => {
    expect(initialSelection(name as string, isDir as boolean)).toEqual(range)
  })
})
