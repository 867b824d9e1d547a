// The page's toast stack: the newest four stay, each on its own timer that pauses while hovered.
import { reactive } from 'vue'

export type ToastKind = 'info' | 'success' | 'error'
export interface Toast {
  id: number
  message: string
  kind: ToastKind
  // A back-end text the message does not say in words, shown under a Details disclosure.
  details?: string | null
  // The names the message quotes: drawn with the blanks at their ends marked, as dialogs draw them.
  names?: string[]
}
export interface ToastOptions {
  duration?: number
  names?: readonly string[]
}

// A message with the back end's own text beside it (see ipc/backendText).
export type ToastMessage = string | { text: string; details: string | null }

interface Timer {
  handle: ReturnType<typeof setTimeout> | null
  remaining: number
  startedAt: number
}

const MAX_TOASTS = 4
let nextId = 1
export const toasts = reactive<Toast[]>([])
const timers = new Map<number, Timer>()

function start(id: number, timer: Timer): void {
  if (timer.remaining <= 0 || !Number.isFinite(timer.remaining)) return
  timer.startedAt = Date.now()
  timer.handle = setTimeout(() => dismissToast(id), timer.remaining)
}

// `options`: the time it stays (ms; 0 or less: until dismissed), or that and the names the message quotes.
export function showToast(message: ToastMessage, kind: ToastKind = 'info', options?: number | ToastOptions): number {
  const { duration, names = [] } = typeof options === 'number' ? { duration: options } : (options ?? {})
  const said = typeof message === 'string' ? { text: message, details: null } : message
  if (typeof said?.text !== 'string' || !said.text.trim()) return -1
  // A message that quotes names keeps its blanks: a name may begin or end the message.
  const text = names.length ? said.text : said.text.trim()
  const id = nextId++
  toasts.push({ id, message: text, kind, details: said.details || null, ...(names.length ? { names: [...names] } : {}) })
  while (toasts.length > MAX_TOASTS) dismissToast(toasts[0].id)
  const ms = duration ?? (kind === 'error' ? 8000 : 2800)
  const timer: Timer = { handle: null, remaining: ms > 0 ? ms : Infinity, startedAt: 0 }
  timers.set(id, timer)
  start(id, timer)
  return id
}

export const showSuccessToast = (message: ToastMessage, options?: number | ToastOptions) => showToast(message, 'success', options)
export const showErrorToast = (message: ToastMessage, options?: number | ToastOptions) => showToast(message, 'error', options)
export const showInfoToast = (message: ToastMessage, options?: number | ToastOptions) => showToast(message, 'info', options)

export function dismissToast(id: number): void {
  const timer = timers.get(id)
  if (timer?.handle) clearTimeout(timer.handle)
  timers.delete(id)
  const index = toasts.findIndex((t) => t.id === id)
  if (index >= 0) toasts.splice(index, 1)
}

export function pauseToast(id: number): void {
  const timer = timers.get(id)
  if (!timer?.handle) return
  clearTimeout(timer.handle)
  timer.handle = null
  timer.remaining = Math.max(0, timer.remaining - (Date.now() - timer.startedAt))
}

export function resumeToast(id: number): void {
  const timer = timers.get(id)
  if (!timer || timer.handle) return
  if (timer.remaining <= 0) dismissToast(id)
  else start(id, timer)
}
