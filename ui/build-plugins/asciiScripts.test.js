// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { escapeNonAscii } from './asciiScripts.js'

// Each case is a script whose value is compared before and after: the escaped script must be ASCII and
// mean the same.
const CASES = [
  ['a string', '"Kopieren … nach → Ziel"'],
  ['a template', '`${1} 个文件`'],
  ['a regular expression with named groups', '/^尚未配置 (?<name>\\S+)，可在终端运行$/.exec("尚未配置 gdrive，可在终端运行").groups.name'],
  ['a character class', '/^[一-龥]+$/.test("中文") && !/^[一-龥]+$/.test("abc")'],
  ['an astral character in a u-mode expression', '/^😀.$/u.test("😀x") && "😀".length'],
  ['an identity escape in an expression', '/^\\。$/.test("。")'],
  ['an identity escape in a string', '"\\é" === "é"'],
  ['an escaped backslash before the character', '"\\\\é"'],
  ['a comment', '/* «ok» */ 1 // ß'],
  ['an identifier', '(() => { const größe = 2; return größe * 3 })()'],
]

describe('escapeNonAscii', () => {
  it.each(CASES)('keeps the meaning of %s', (_name, code) => {
    const escaped = escapeNonAscii(code)
    expect([...escaped].every((ch) => ch.charCodeAt(0) < 0x80)).toBe(true)
    expect((0, eval)(escaped)).toEqual((0, eval)(code))
  })

  it('returns an ASCII script unchanged', () => {
    const code = 'const a = "x\\u2026"; /b/.test(a)'
    expect(escapeNonAscii(code)).toBe(code)
  })
})
