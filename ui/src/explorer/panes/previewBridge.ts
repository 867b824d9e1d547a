// The page's side of the outside previewer: one session for the whole page. Every dismiss raises the
// generation, so an invoke or switch answer still on its way afterwards changes nothing.
import { ref } from 'vue'
import { previewBridgeDismiss, previewBridgeInvoke, previewBridgeSwitch, type PreviewBridgeResult } from '../../ipc/preview'

export const previewBridgeActive = ref(false)
export const builtinPreviewFallback = ref(false)
let generation = 0

const localAnswer = (error: string | null, sessionActive: boolean, success = false): PreviewBridgeResult => ({
  success,
  backend: 'none',
  error,
  fallbackBuiltin: false,
  sessionActive,
})

function apply(answer: PreviewBridgeResult, startedAt: number): void {
  if (startedAt !== generation) return
  const active = answer.sessionActive === true
  previewBridgeActive.value = active
  if (answer.fallbackBuiltin && active) builtinPreviewFallback.value = true
  else if (!active) builtinPreviewFallback.value = false
}

export async function invokePreviewBridge(paths: readonly string[]): Promise<PreviewBridgeResult> {
  if (paths.length === 0) return localAnswer('No selection', false)
  const startedAt = generation
  const r = await previewBridgeInvoke([...paths])
  if (!r.ok) throw new Error(r.error)
  apply(r.value, startedAt)
  return r.value
}

export async function switchPreviewBridge(paths: readonly string[]): Promise<PreviewBridgeResult> {
  if (!previewBridgeActive.value) return localAnswer('No active session', false)
  if (paths.length === 0) return localAnswer('No selection', previewBridgeActive.value)
  const startedAt = generation
  const r = await previewBridgeSwitch([...paths])
  if (!r.ok) throw new Error(r.error)
  apply(r.value, startedAt)
  return r.value
}

export async function dismissPreviewBridge(): Promise<PreviewBridgeResult> {
  generation++
  previewBridgeActive.value = false
  builtinPreviewFallback.value = false
  const startedAt = generation
  const r = await previewBridgeDismiss()
  if (!r.ok) return localAnswer(null, false, true)
  const answer = { ...r.value, sessionActive: false, fallbackBuiltin: false }
  apply(answer, startedAt)
  return answer
}

export function resetPreviewBridgeForTests(): void {
  generation = 0
  previewBridgeActive.value = false
  builtinPreviewFallback.value = false
}
