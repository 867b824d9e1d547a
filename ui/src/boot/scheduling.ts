export function afterNextPaint(fn: () => void): void {
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(fn, 0)
    return
  }
  requestAnimationFrame(() => requestAnimationFrame(() => fn()))
}

export function runWhenIdle(fn: () => void, timeout = 4000): void {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => number }).requestIdleCallback
  if (typeof idle === 'function') {
    idle(() => fn(), { timeout })
    return
  }
  setTimeout(fn, Math.min(2000, timeout))
}

export const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

// Two animation frames or the fallback time, whichever comes first.
export function framesOrTimeout(ms: number): Promise<void> {
  return new Promise((resolve) => {
    let done = false
    const finish = () => {
      if (!done) {
        done = true
        resolve()
      }
    }
    setTimeout(finish, ms)
    afterNextPaint(finish)
  })
}
