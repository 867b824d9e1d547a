// Where a page's "···" menu opens: below its button, right edges aligned, kept 8 px inside the window.
export interface MenuPlacement {
  left: number
  top: number
  width: number
}

type ButtonBox = Pick<DOMRect, 'right' | 'bottom'>

export function menuBelowButton(button: ButtonBox, windowWidth: number): MenuPlacement {
  const width = Math.min(160, 0.7 * windowWidth)
  let left = button.right - width
  left = Math.min(left, windowWidth - width - 8)
  left = Math.max(8, left)
  return { left, top: button.bottom + 4, width }
}
