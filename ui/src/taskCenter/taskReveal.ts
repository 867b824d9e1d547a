// What a click on a finished task row does: the explorer hands its reveal and open functions in.
export interface TaskRevealTarget {
  revealPaths: (paths: string[]) => void
  openDir: (dir: string) => void
}
let target: TaskRevealTarget | null = null

export function setTaskRevealTarget(next: TaskRevealTarget | null): void {
  target = next
}

export function revealTask(resultPaths: string[], destDir: string): void {
  if (!target) return
  if (resultPaths.length) target.revealPaths(resultPaths)
  else if (destDir) target.openDir(destDir)
}
