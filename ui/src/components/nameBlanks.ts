// A name's white space at either end, kept apart from the rest so that the list can mark it: on this host
// "dir" and "dir " are two entries, and a blank drawn as nothing would make them look alike.
export interface NameParts {
  lead: string[] // the blanks before the first other character, one each
  body: string
  trail: string[] // the blanks after the last other character, one each
}

export function nameParts(name: string): NameParts {
  const lead = /^\s*/u.exec(name)?.[0] ?? ''
  // A name of blanks alone shows them all as leading.
  if (lead.length === name.length) return { lead: [...lead], body: '', trail: [] }
  const trail = /\s*$/u.exec(name)?.[0] ?? ''
  return { lead: [...lead], body: name.slice(lead.length, name.length - trail.length), trail: [...trail] }
}

// A text that quotes names ("Delete “a ”?"), cut into the pieces between them and the names themselves, so
// that each quoted name can be drawn as the list draws it. A longer name is matched before a shorter one it
// contains (a path before its last name); a name that does not occur is passed over.
export interface TextPiece {
  text: string
  name: boolean
}

export function splitAtNames(text: string, names: readonly string[]): TextPiece[] {
  const wanted = [...new Set(names.filter((n) => n.trim() !== ''))].sort((a, b) => b.length - a.length)
  const pieces: TextPiece[] = []
  let plain = ''
  for (let i = 0; i < text.length;) {
    const hit = wanted.find((n) => text.startsWith(n, i))
    if (!hit) {
      plain += text[i]
      i++
      continue
    }
    if (plain) pieces.push({ text: plain, name: false })
    plain = ''
    pieces.push({ text: hit, name: true })
    i += hit.length
  }
  if (plain) pieces.push({ text: plain, name: false })
  return pieces
}
