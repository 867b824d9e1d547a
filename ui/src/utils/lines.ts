// The non-blank lines of a text, each trimmed: what a one-entry-per-line text field holds.
export const parseLines = (text: string): string[] =>
  text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '')
