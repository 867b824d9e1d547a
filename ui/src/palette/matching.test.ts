import { describe, expect, it } from 'vitest'
import { paletteFuzzyMatch, paletteFuzzyScore, rankByFuzzyScore, toFuzzyFilePattern } from './matching'

describe('paletteFuzzyScore', () => {
  it.each([
    ['ab', 'abc', 129],
    ['ab', 'xaxb', 47],
    ['zz', 'abc', null],
    ['  AB ', 'abc', 129],
    ['', 'anything', 0],
    ['ba', 'abc', null],
    ['é', 'café', 40],
  ])('%j against %j scores %j', (query, text, score) => {
    expect(paletteFuzzyScore(query, text)).toBe(score)
  })
})

describe('paletteFuzzyMatch', () => {
  it('tests containment with fuzzy off and a score with it on; an empty query matches nothing', () => {
    expect(paletteFuzzyMatch('Readme.md', 'rdme', false)).toBe(false)
    expect(paletteFuzzyMatch('Readme.md', 'rdme', true)).toBe(true)
    expect(paletteFuzzyMatch('Readme.md', ' ME.M ', false)).toBe(true)
    expect(paletteFuzzyMatch('Readme.md', '   ', true)).toBe(false)
  })
})

describe('rankByFuzzyScore', () => {
  it('drops non-matches, orders by score and breaks ties by text', () => {
    const ranked = rankByFuzzyScore(['xaxb', 'zzz', 'abd', 'abc'], (s) => s, 'ab')
    expect(ranked).toEqual(['abc', 'abd', 'xaxb'])
    expect(rankByFuzzyScore(['abc'], (s) => s, ' ')).toEqual([])
  })
})

describe('toFuzzyFilePattern', () => {
  it.each([
    ['ab c', '*a*b*c*'],
    ['rdme', '*r*d*m*e*'],
    ['Ü-2', '*Ü*2*'],
    ['--', '--'],
  ])('%j gives %j', (query, pattern) => {
    expect(toFuzzyFilePattern(query)).toBe(pattern)
  })
})
