// The update client: the update state every view shares, the checks (one at a time per page), the
// installation after the user confirmed, and the schedule of silent checks.
import { computed, ref } from 'vue'
import { askConfirm } from '../components/hosts/dialogs'
import { appUpdateCheck, appUpdateInstall, appUpdateStatus, type AppUpdateInfo, type StoredUpdatePackage, type UpdateStatus } from '../ipc/appUpdate'
import { settingsSet } from '../ipc/settings'
import { hydrateSettings, rememberSettingsDocument } from './settingsCache'

export const AUTO_CHECK_KEY = 'update.autoCheck'
export const FIRST_CHECK_MS = 30_000
export const CHECK_INTERVAL_MS = 86_400_000
export const ABOUT_ROUTE = '/settings/about'

export const updateInfo = ref<AppUpdateInfo | null>(null)
export const lastUpdateStatus = ref<UpdateStatus | null>(null)
export const updateChecking = ref(false)
export const updateInstalling = ref(false)
// The last verified package: where it is and whether the desktop's software installer took it.
export const updatePackage = ref<StoredUpdatePackage | null>(null)
// A failed check and a failed installation are told apart: an installation is not a check.
export const updateError = ref<string | null>(null)
export const updateInstallError = ref<string | null>(null)
export const updateAutoCheckEnabled = ref(true)
export const updateAvailable = computed(() => lastUpdateStatus.value?.state === 'available')

let runningCheck: Promise<UpdateStatus | null> | null = null

const autoCheckFrom = (values: Record<string, unknown> | undefined) => values?.[AUTO_CHECK_KEY] !== false

export async function loadUpdateInfo(): Promise<AppUpdateInfo | null> {
  const r = await appUpdateStatus()
  updateInfo.value = r.ok ? r.value : null
  return updateInfo.value
}

export async function loadUpdateAutoCheck(): Promise<boolean> {
  const r = await hydrateSettings()
  updateAutoCheckEnabled.value = r.ok ? autoCheckFrom(r.value.values) : true
  return updateAutoCheckEnabled.value
}

// Throws the save's error text when the setting cannot be saved; nothing changes then.
export async function setUpdateAutoCheck(value: boolean): Promise<boolean> {
  const r = await settingsSet({ [AUTO_CHECK_KEY]: value })
  if (!r.ok) throw new Error(r.error)
  rememberSettingsDocument(r.value)
  updateAutoCheckEnabled.value = autoCheckFrom(r.value.values)
  return updateAutoCheckEnabled.value
}

export function checkForUpdates(options: { silent?: boolean } = {}): Promise<UpdateStatus | null> {
  if (runningCheck) return runningCheck
  const silent = options.silent === true
  updateChecking.value = true
  if (!silent) {
    updateError.value = null
    updateInstallError.value = null
  }
  runningCheck = (async () => {
    try {
      const r = await appUpdateCheck()
      if (r.ok) {
        lastUpdateStatus.value = r.value
        updateError.value = null
        return r.value
      }
      if (!silent) updateError.value = r.error
      return null
    } finally {
      updateChecking.value = false
      runningCheck = null
    }
  })()
  return runningCheck
}

export interface InstallLabels {
  confirmTitle: string
  confirmIntro: string
  confirmApp: string
  sidecarName: (id: string) => string
  confirmFootNote: string
  confirmOk: string
  cancelLabel: string
}

export async function installUpdate(labels: InstallLabels): Promise<boolean> {
  const status = lastUpdateStatus.value
  if (!status || status.state !== 'available') return false
  const bullets = [labels.confirmApp, ...status.runningSidecars.map((s) => labels.sidecarName(s.id))].filter(Boolean)
  const answer = await askConfirm({
    title: labels.confirmTitle,
    message: labels.confirmIntro,
    bullets,
    note: labels.confirmFootNote,
    confirmLabel: labels.confirmOk,
    cancelLabel: labels.cancelLabel,
  })
  if (!answer.confirmed) return false
  updateInstalling.value = true
  updateInstallError.value = null
  updatePackage.value = null
  const r = await appUpdateInstall(status.version)
  updateInstalling.value = false
  if (r.ok) {
    // The package is stored and verified; the About view says where, and whether an installer took it.
    updatePackage.value = r.value?.packagePath ? r.value : null
    return true
  }
  updateInstallError.value = r.error
  return false
}

export function startUpdateAutoCheck(): () => void {
  let stopped = false
  let first: ReturnType<typeof setTimeout> | null = null
  let repeat: ReturnType<typeof setInterval> | null = null
  const stop = () => {
    stopped = true
    if (first) clearTimeout(first)
    if (repeat) clearInterval(repeat)
  }
  void loadUpdateAutoCheck().then((enabled) => {
    if (!enabled || stopped) return
    first = setTimeout(() => {
      void checkForUpdates({ silent: true })
      repeat = setInterval(() => void checkForUpdates({ silent: true }), CHECK_INTERVAL_MS)
    }, FIRST_CHECK_MS)
  })
  return stop
}

// The tray's update item: a visible check, then the About view (unless it is shown already).
export async function onTrayUpdateCheck(currentPath: () => string, navigate: (path: string) => unknown): Promise<void> {
  await checkForUpdates({ silent: false })
  if (!currentPath().endsWith(ABOUT_ROUTE)) await navigate(ABOUT_ROUTE)
}

export function resetUpdateClientForTests(): void {
  updateInfo.value = null
  lastUpdateStatus.value = null
  updateChecking.value = false
  updateInstalling.value = false
  updatePackage.value = null
  updateError.value = null
  updateInstallError.value = null
  updateAutoCheckEnabled.value = true
  runningCheck = null
}
