// What the perf-baseline script needs of the explorer's primary pane. The explorer view registers it when
// it mounts; until then nothing is registered and the script reports that it has no pane to measure.

export interface PrimaryPane {
  currentPath(): string | null
  isListingReady(path: string): boolean
  currentTabGroupIndex(): number
  openInNewTab(path: string): Promise<void> | void
  switchToTabGroup(index: number): void
  closeTabGroup(index: number): void
}

let pane: PrimaryPane | null = null

export function registerPrimaryPane(p: PrimaryPane | null): void {
  pane = p
}

export function primaryPane(): PrimaryPane | null {
  return pane
}
