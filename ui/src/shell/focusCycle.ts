// F6 / Shift+F6: move the focus between the page's regions, skipping those that are not shown.
export const FOCUS_REGIONS = ['tabstrip', 'sidenav', 'content', 'statusbar'] as const

const FOCUSABLE = 'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'

export function cycleFocus(forward: boolean, root: Document = document): boolean {
  const active = root.activeElement as HTMLElement | null
  const current = active?.closest<HTMLElement>('[data-focus-region]')?.dataset.focusRegion
  let index = current ? FOCUS_REGIONS.indexOf(current as (typeof FOCUS_REGIONS)[number]) : forward ? -1 : FOCUS_REGIONS.length
  for (let tries = 0; tries < 4; tries++) {
    index = (index + (forward ? 1 : -1) + FOCUS_REGIONS.length) % FOCUS_REGIONS.length
    const region = root.querySelector<HTMLElement>(`[data-focus-region="${FOCUS_REGIONS[index]}"]`)
    if (!region || region.getClientRects().length === 0) continue
    const target = region.querySelector<HTMLElement>('[data-focus-default]') ?? region.querySelector<HTMLElement>(FOCUSABLE)
    if (target) target.focus({ preventScroll: true })
    else {
      region.tabIndex = -1
      region.focus({ preventScroll: true })
    }
    return true
  }
  return false
}
