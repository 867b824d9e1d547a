// Writes the page's scripts in ASCII only. A script with a single character above U+00FF is held by the
// web view as a 16-bit string and parsed as one, which for the first script is a measurable part of the
// window's start; esbuild's `charset: 'ascii'` escapes strings and identifiers but leaves regular
// expression literals as they are (the back end's message patterns are Chinese text), so what remains is
// escaped here after minifying. `\uXXXX` means the same code unit in a string, a template, a regular
// expression (with or without the u flag, where a surrogate pair of escapes is one code point) and a
// comment; a character written with a backslash before it (an identity escape) is that character, so the
// pair becomes its escape.

/** @param {string} code */
export function escapeNonAscii(code) {
  let out = ''
  let from = 0
  for (let i = 0; i < code.length; i++) {
    const unit = code.charCodeAt(i)
    if (unit < 0x80) continue
    let backslashes = 0
    while (i - 1 - backslashes >= from && code.charCodeAt(i - 1 - backslashes) === 0x5c) backslashes++
    const end = backslashes % 2 === 1 ? i - 1 : i
    out += code.slice(from, end) + '\\u' + unit.toString(16).padStart(4, '0')
    from = i + 1
  }
  return from === 0 ? code : out + code.slice(from)
}

/** @returns {import('vite').Plugin} */
export function asciiScripts() {
  return {
    name: 'qfd-ascii-scripts',
    apply: 'build',
    renderChunk: {
      order: 'post',
      handler(code) {
        const escaped = escapeNonAscii(code)
        return escaped === code ? null : { code: escaped, map: null }
      },
    },
  }
}
