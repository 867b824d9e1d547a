// What closing the window means (core.closeBehavior): hide to the tray, quit, or ask. On a host without a
// tray the window is never hidden out of reach: "tray" then quits, and the dialog offers no tray choice.
import { reactive } from 'vue'
import { appQuit } from '../ipc/app'
import { settingsGet } from '../ipc/settings'
import { windowClose, windowHide } from '../ipc/window'
import { currentPlatformCapabilities } from '../platform/platformCapabilities'
import { getCachedSettingsValues, saveSettingsPatch } from './settingsCache'

export type CloseChoice = 'tray' | 'quit'

export const closeState = reactive({
  quitting: false,
  dialogOpen: false,
  remember: true,
  busy: false,
})

// The tab model flushes its open state before the window hides or the program quits.
let flushOpenState: () => Promise<unknown> | unknown = () => undefined
export function registerOpenStateFlush(flush: () => Promise<unknown> | unknown): void {
  flushOpenState = flush
}
async function flush(): Promise<void> {
  try {
    await flushOpenState()
  } catch (e) {
    console.error('open state flush failed', e)
  }
}

export const hasTray = () => currentPlatformCapabilities().systemTray === true

async function readBehavior(): Promise<'ask' | 'tray' | 'quit'> {
  let values = getCachedSettingsValues()
  if (!values) {
    const r = await settingsGet()
    values = r.ok ? (r.value?.values ?? {}) : {}
  }
  const v = values['core.closeBehavior']
  return v === 'tray' || v === 'quit' ? v : 'ask'
}

async function quit(): Promise<void> {
  closeState.quitting = true
  const r = await appQuit()
  if (!r.ok) {
    const closed = await windowClose()
    if (!closed.ok) console.error('window close failed', closed.error)
  }
}

async function hide(): Promise<void> {
  const r = await windowHide()
  if (!r.ok) console.error('window hide failed', r.error)
}

export async function requestClose(): Promise<void> {
  if (closeState.quitting) return flush().then(quit)
  const behavior = await readBehavior()
  await flush()
  if (behavior === 'quit' || (behavior === 'tray' && !hasTray())) return quit()
  if (behavior === 'tray') return hide()
  closeState.remember = true
  closeState.dialogOpen = true
}

export function cancelClose(): void {
  if (!closeState.busy) closeState.dialogOpen = false
}

// A remembered choice is saved first; when the save fails nothing else happens and the dialog stays.
export async function chooseClose(choice: CloseChoice): Promise<void> {
  if (closeState.busy) return
  closeState.busy = true
  try {
    if (closeState.remember) {
      const saved = await saveSettingsPatch({ 'core.closeBehavior': choice })
      if (!saved.ok) {
        console.error('close action failed', saved.error)
        return
      }
    }
    closeState.dialogOpen = false
    await flush()
    if (choice === 'tray' && hasTray()) await hide()
    else await quit()
  } finally {
    closeState.busy = false
  }
}
