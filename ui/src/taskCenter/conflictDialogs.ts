// The name-conflict and transfer-error dialogs of file operations: one of each for the page. A newer
// request answers the open one ("cancel" / "abort") before it takes the dialog over.
import { reactive } from 'vue'
import type { Said } from '../ipc/backendText'

export type ConflictAnswer = 'replace' | 'skip' | 'keep' | 'cancel'
export type TransferErrorAnswer = 'retry' | 'skip' | 'abort'

export const nameConflictState = reactive<{
  request: { name: string; typeMismatch: boolean } | null
  applyToAll: boolean
  generation: number
}>({ request: null, applyToAll: false, generation: 0 })
let conflictResolve: ((a: { answer: ConflictAnswer; applyToAll: boolean }) => void) | null = null

// Answers the choice together with the state of the "Apply to all conflicts" box.
export function askNameConflictWithScope(name: string, typeMismatch: boolean): Promise<{ answer: ConflictAnswer; applyToAll: boolean }> {
  if (conflictResolve) {
    const resolve = conflictResolve
    conflictResolve = null
    resolve({ answer: 'cancel', applyToAll: false })
  }
  nameConflictState.request = { name, typeMismatch }
  nameConflictState.applyToAll = false
  nameConflictState.generation++
  return new Promise((resolve) => (conflictResolve = resolve))
}

export async function askNameConflict(name: string, typeMismatch: boolean): Promise<ConflictAnswer> {
  return (await askNameConflictWithScope(name, typeMismatch)).answer
}

export function setApplyToAll(ticked: boolean): void {
  nameConflictState.applyToAll = ticked
}

export function answerNameConflict(answer: ConflictAnswer): void {
  const resolve = conflictResolve
  if (!resolve) return
  conflictResolve = null
  const applyToAll = nameConflictState.applyToAll
  nameConflictState.request = null
  resolve({ answer, applyToAll })
}

export const transferErrorState = reactive<{ request: { errorClass: string; name: string; reason: Said } | null; generation: number }>({
  request: null,
  generation: 0,
})
let transferResolve: ((a: TransferErrorAnswer) => void) | null = null

// `reason` is why the system refused, in words (and its own text when that cannot be put in words), shown
// below the message.
export function askTransferError(errorClass: string, name: string, reason: Said = { text: '', details: null }): Promise<TransferErrorAnswer> {
  if (transferResolve) {
    const resolve = transferResolve
    transferResolve = null
    resolve('abort')
  }
  transferErrorState.request = { errorClass, name, reason }
  transferErrorState.generation++
  return new Promise((resolve) => (transferResolve = resolve))
}

export function answerTransferError(answer: TransferErrorAnswer): void {
  const resolve = transferResolve
  if (!resolve) return
  transferResolve = null
  transferErrorState.request = null
  resolve(answer)
}
