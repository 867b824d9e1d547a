// One confirm dialog and one text prompt for the whole page. A newer request answers the open one as
// refused before it takes the dialog over, so every request resolves.
import { reactive } from 'vue'

export interface ConfirmRequest {
  title?: string
  message: string
  // The file names the message quotes: drawn with their blanks marked, as the list draws them.
  names?: string[]
  bullets?: string[]
  note?: string
  confirmLabel?: string
  cancelLabel?: string
  showDontAskAgain?: boolean
  danger?: boolean
  // Focus Cancel rather than the confirm button, so Enter refuses.
  defaultCancel?: boolean
}
export interface ConfirmAnswer {
  confirmed: boolean
  dontAskAgain: boolean
}

export interface PromptRequest {
  title?: string
  message?: string
  label?: string
  placeholder?: string
  defaultValue?: string
  confirmLabel?: string
  cancelLabel?: string
}
export interface PromptAnswer {
  confirmed: boolean
  value: string
}

export const confirmState = reactive<{ request: ConfirmRequest | null; dontAskAgain: boolean; generation: number }>({
  request: null,
  dontAskAgain: false,
  generation: 0,
})
let confirmResolve: ((a: ConfirmAnswer) => void) | null = null

export function askConfirm(request: ConfirmRequest): Promise<ConfirmAnswer> {
  if (confirmResolve) {
    const resolve = confirmResolve
    confirmResolve = null
    resolve({ confirmed: false, dontAskAgain: false })
  }
  confirmState.request = request
  confirmState.dontAskAgain = false
  confirmState.generation++
  return new Promise((resolve) => (confirmResolve = resolve))
}

export function answerConfirm(confirmed: boolean): void {
  const resolve = confirmResolve
  if (!resolve) return
  const dontAskAgain = !!confirmState.request?.showDontAskAgain && confirmState.dontAskAgain
  confirmResolve = null
  confirmState.request = null
  resolve({ confirmed, dontAskAgain })
}

export const promptState = reactive<{ request: PromptRequest | null; value: string; generation: number }>({
  request: null,
  value: '',
  generation: 0,
})
let promptResolve: ((a: PromptAnswer) => void) | null = null

export function askText(request: PromptRequest): Promise<PromptAnswer> {
  if (promptResolve) {
    const resolve = promptResolve
    promptResolve = null
    resolve({ confirmed: false, value: '' })
  }
  promptState.request = request
  promptState.value = request.defaultValue ?? ''
  promptState.generation++
  return new Promise((resolve) => (promptResolve = resolve))
}

export function answerPrompt(confirmed: boolean): void {
  const resolve = promptResolve
  if (!resolve) return
  promptResolve = null
  const value = promptState.value
  promptState.request = null
  resolve({ confirmed, value })
}
