// The tray icon's menu speaks the interface language: the window's tray holds only its English words
// until the page hands it the catalog's, at start and after each change of language.
import { watch } from 'vue'
import { i18n } from '../i18n'
import { setTrayTexts } from '../ipc/app'

export function startTrayTexts(): () => void {
  const t = i18n.global.t
  return watch(
    () => i18n.global.locale.value,
    () => {
      // "{version}" stays a placeholder: the tray puts the found version there itself.
      void setTrayTexts({
        openWindow: t('tray.openWindow'),
        checkForUpdates: t('tray.checkForUpdates'),
        updateTo: t('tray.updateTo', { version: '{version}' }),
        quit: t('tray.quit'),
      })
    },
    { immediate: true },
  )
}
