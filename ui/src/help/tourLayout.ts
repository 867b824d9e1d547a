// Where the tour draws its highlight frame and its bubble, from the anchor's box and the window size.

export interface Box {
  left: number
  top: number
  width: number
  height: number
  bottom: number
}

export const BUBBLE_WIDTH = 360
const BUBBLE_ROOM = 200
const FRAME_PAD = 6

export function highlightFrame(box: Box): { left: number; top: number; width: number; height: number } {
  const left = Math.max(0, box.left - FRAME_PAD)
  const top = Math.max(0, box.top - FRAME_PAD)
  return { left, top, width: box.left + box.width + FRAME_PAD - left, height: box.top + box.height + FRAME_PAD - top }
}

// Below the anchor when a 200 px bubble fits under it, else above it (not above 12 px); centred 80 px from
// the top when there is no anchor.
export function bubblePlacement(box: Box | null, windowWidth: number, windowHeight: number): { left: number; top: number; width: number } {
  const width = Math.min(BUBBLE_WIDTH, windowWidth - 24)
  if (!box) return { left: Math.max(0, (windowWidth - width) / 2), top: 80, width }
  const left = Math.max(12, Math.min(box.left, windowWidth - 372))
  const below = box.bottom + 14
  const top = below + BUBBLE_ROOM <= windowHeight ? below : Math.max(12, box.top - 214)
  return { left, top, width }
}
