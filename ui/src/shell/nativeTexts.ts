// The window's native parts (the tray icon's menu, the desktop's context menu) speak the interface
// language: the window holds only their English words until the page hands it the catalog's, at start and
// after each change of language.
import { watch } from 'vue'
import { i18n } from '../i18n'
import { setNativeTexts } from '../ipc/app'

export function startNativeTexts(): () => void {
  const t = i18n.global.t
  return watch(
    () => i18n.global.locale.value,
    () => {
      // "{version}" stays a placeholder: the tray puts the found version there itself.
      void setNativeTexts({
        openWindow: t('tray.openWindow'),
        checkForUpdates: t('tray.checkForUpdates'),
        updateTo: t('tray.updateTo', { version: '{version}' }),
        quit: t('tray.quit'),
        open: t('contextMenu.open'),
        openWith: t('contextMenu.openWith'),
      })
    },
    { immediate: true },
  )
}
