// One cap for every wait of the unit tests: vi.waitFor polls its condition up to WAIT_MS unless a call
// says otherwise, as the tests' own time limit does (vite.config.ts). A condition that has not come true
// by then has failed; on a busy machine a condition takes longer, never a different path.
import { vi } from 'vitest'

export const WAIT_MS = 120_000

const waitFor = vi.waitFor.bind(vi)
vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: Parameters<typeof waitFor>[1]) =>
  waitFor(callback, typeof options === 'number' ? options : { timeout: WAIT_MS, interval: 20, ...options })) as typeof vi.waitFor
