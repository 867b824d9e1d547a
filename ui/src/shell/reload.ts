// The soft reload ("Reload Window"): settings, theme, language and contributions are read again and the
// shell with every routed view is re-created; stores, caches, data and open tabs survive.
import { nextTick, ref } from 'vue'
import type { Router } from 'vue-router'
import { applyInterfaceLanguage } from '../i18n'
import { refreshContributionsAndRoute } from '../stores/packRoutes'
import { hydrateSettings, invalidateSettingsCache } from '../stores/settingsCache'
import { applyUiPreferences } from '../stores/uiPreferences'

// Raised by the reload; the application keys its shell by it.
export const viewGeneration = ref(0)

// Other parts hook in: "before" runs first (closing the palette, cancelling icon work), "after" once the
// views are back (re-listing the primary pane).
type Hook = () => void | Promise<void>
const hooks = { before: new Map<string, Hook>(), after: new Map<string, Hook>() }

export function registerReloadHook(phase: 'before' | 'after', name: string, hook: Hook): () => void {
  hooks[phase].set(name, hook)
  return () => {
    if (hooks[phase].get(name) === hook) hooks[phase].delete(name)
  }
}

async function runHooks(phase: 'before' | 'after') {
  for (const hook of [...hooks[phase].values()]) {
    try {
      await hook()
    } catch (e) {
      console.error('[QFD_startup] reload step failed', e)
    }
  }
}

export async function reloadWindow(router: Router): Promise<void> {
  await runHooks('before')
  invalidateSettingsCache()
  const settings = await hydrateSettings()
  if (settings.ok) {
    const values = settings.value?.values ?? {}
    applyUiPreferences(values)
    await applyInterfaceLanguage(values)
  }
  await refreshContributionsAndRoute(router)
  viewGeneration.value++
  await nextTick()
  await runHooks('after')
}
