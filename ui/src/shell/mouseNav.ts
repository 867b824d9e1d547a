// The mouse's back and forward buttons (3 and 4) navigate like the toolbar's back and forward; the page
// never sees those presses. A repeat of the same direction within 80 ms counts once.

export type Direction = 'back' | 'forward'
export const REPEAT_MS = 80

export function createMouseNavigation(go: (direction: Direction) => void, now: () => number = () => Date.now()) {
  let last: { direction: Direction; at: number } | null = null
  const directionOf = (button: number): Direction | null => (button === 3 ? 'back' : button === 4 ? 'forward' : null)

  function run(direction: Direction) {
    const at = now()
    if (last && last.direction === direction && at - last.at < REPEAT_MS) return
    last = { direction, at }
    go(direction)
  }
  function onDown(event: MouseEvent) {
    const direction = directionOf(event.button)
    if (!direction) return
    event.preventDefault()
    event.stopPropagation()
    run(direction)
  }
  function onOther(event: MouseEvent) {
    if (directionOf(event.button)) event.preventDefault()
  }

  return {
    run,
    install(target: Window = window) {
      target.addEventListener('mousedown', onDown, true)
      target.addEventListener('mouseup', onOther, true)
      target.addEventListener('auxclick', onOther, true)
      return () => {
        target.removeEventListener('mousedown', onDown, true)
        target.removeEventListener('mouseup', onOther, true)
        target.removeEventListener('auxclick', onOther, true)
      }
    },
  }
}
