// The part of a name the rename box selects when it opens: a file's stem, else all of it.
export function initialSelection(name: string, isDir: boolean): [number, number] {
  const dot = name.lastIndexOf('.')
  return !isDir && dot > 0 ? [0, dot] : [0, name.length]
}
