// The percentage of a task that is done, as its row and the pill show it; none without a total.
export function percentOf(done: number, total: number): number | null {
  if (!(total > 0)) return null
  return Math.min(100, Math.floor((done / total) * 100))
}
