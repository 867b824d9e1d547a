// Rubber-band selection on the list background.
export interface Rect {
  x: number
  y: number
  w: number
  h: number
}

export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

export function rectFromPoints(ax: number, ay: number, bx: number, by: number): Rect {
  return { x: Math.min(ax, bx), y: Math.min(ay, by), w: Math.abs(ax - bx), h: Math.abs(ay - by) }
}

export const marqueeMoved = (r: Rect) => r.w >= 2 || r.h >= 2

// Strict overlap on all four sides; boxes without area never hit.
export function boxesOverlap(a: Box, b: Box): boolean {
  if (a.right - a.left <= 0 || a.bottom - a.top <= 0) return false
  if (b.right - b.left <= 0 || b.bottom - b.top <= 0) return false
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top
}

// The paths whose boxes the marquee (in client coordinates) touches, in the given (document) order.
export function marqueeHits(marquee: Box, rows: readonly { path: string; box: Box }[]): string[] {
  if (marquee.right - marquee.left < 2 || marquee.bottom - marquee.top < 2) return []
  return rows.filter((r) => boxesOverlap(marquee, r.box)).map((r) => r.path)
}
