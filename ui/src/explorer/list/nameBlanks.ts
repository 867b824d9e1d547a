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
