// Boot steps that could not get their data (a command not built yet, a failing store). The page goes on
// with the defaults; the list is kept for diagnostics and logged, never shown as an error.
import { reactive } from 'vue'

export interface BootIssue {
  step: string
  error: string
}

export const bootIssues = reactive<BootIssue[]>([])

export function noteBootIssue(step: string, error: string): void {
  bootIssues.push({ step, error })
  console.warn(`[QFD_startup] ${step} unavailable: ${error}`)
}
