// How the explorer drives the preview: whether the built-in pane is shown, what Space does, and when the
// outside previewer's session follows the selection or ends. The explorer view calls these functions.
import { computed, ref } from 'vue'
import { showErrorToast, showInfoToast } from '../../components/hosts/toasts'
import { sayBackend, sayCaught } from '../../ipc/backendText'
import { getCachedSettingsValues } from '../../stores/settingsCache'
import { isGuideLocation, isSpecialLocation, sameLocation } from '../locations'
import { builtinPreviewFallback, dismissPreviewBridge, invokePreviewBridge, previewBridgeActive, switchPreviewBridge } from './previewBridge'

type Translate = (key: string) => string

export const SWITCH_DELAY_MS = 120

// The user's own toggle of the pane; null until the user sets it, then the setting no longer decides.
export const previewPaneToggle = ref<boolean | null>(null)
const settingsVersion = ref(0)

export const previewPaneEnabled = computed(() => {
  void settingsVersion.value
  const own = previewPaneToggle.value ?? getCachedSettingsValues()?.['experimental.previewPane'] === true
  return own || builtinPreviewFallback.value
})

// The settings cache is not reactive: the view calls this when it applies a new settings document.
export function noteSettingsChanged(): void {
  settingsVersion.value++
}

export function togglePreviewPane(): void {
  previewPaneToggle.value = !previewPaneEnabled.value
}

let sessionLocation: string | null = null
let switchTimer: ReturnType<typeof setTimeout> | null = null
let switchSeq = 0

function cancelSwitch() {
  if (switchTimer) clearTimeout(switchTimer)
  switchTimer = null
  switchSeq++
}

export async function endPreviewSession(): Promise<void> {
  cancelSwitch()
  sessionLocation = null
  if (previewBridgeActive.value) await dismissPreviewBridge()
}

export async function closePreviewPane(): Promise<void> {
  previewPaneToggle.value = false
  await endPreviewSession()
}

// Space: hand the selection to the outside previewer, or flip the built-in pane for special locations.
export async function previewSelection(selection: readonly string[], location: string, t: Translate): Promise<void> {
  if (isGuideLocation(location) || selection.length === 0) return
  if (selection.every((p) => isSpecialLocation(p))) {
    builtinPreviewFallback.value = !builtinPreviewFallback.value
    return
  }
  builtinPreviewFallback.value = false
  // The session belongs to this location from the request on: a move elsewhere while the previewer opens
  // clears it, and the session is then ended as soon as it has started.
  sessionLocation = location
  try {
    const answer = await invokePreviewBridge(selection)
    if (answer.backend !== 'off') {
      if (!answer.success && answer.backend === 'none') showInfoToast(sayBackend(answer.error, 'generic', 'previewBridge.noPath'))
      else if (answer.fallbackBuiltin && answer.error) showInfoToast(t('previewBridge.fallbackBuiltin'))
    }
    if (!previewBridgeActive.value) sessionLocation = null
    else if (sessionLocation === null || !sameLocation(sessionLocation, location)) await endPreviewSession()
  } catch (e) {
    showErrorToast(sayCaught(e))
    sessionLocation = null
  }
}

export function onPreviewSelectionChanged(selection: readonly string[], location: string): void {
  if (!previewBridgeActive.value) return
  if (sessionLocation === null || !sameLocation(sessionLocation, location)) {
    void endPreviewSession()
    return
  }
  if (isGuideLocation(location)) return
  if (selection.length === 0) {
    void endPreviewSession()
    return
  }
  cancelSwitch()
  const seq = switchSeq
  const paths = [...selection]
  switchTimer = setTimeout(async () => {
    switchTimer = null
    try {
      const answer = await switchPreviewBridge(paths)
      if (seq !== switchSeq) return
      if (!answer.sessionActive) sessionLocation = null
    } catch {
      // a failed switch keeps the session as it was
    }
  }, SWITCH_DELAY_MS)
}

// The location changed or the page came back on another one: a session elsewhere ends.
export function onPreviewLocationChanged(location: string): void {
  if (sessionLocation !== null && !sameLocation(sessionLocation, location)) void endPreviewSession()
}

export function resetPreviewSessionForTests(): void {
  cancelSwitch()
  sessionLocation = null
  previewPaneToggle.value = null
}
