// The boot of the page: host facts, shortcuts and settings first, then mount, then reveal.
import { createApp, type App as VueApp } from 'vue'
import App from './App.vue'
import { applyInterfaceLanguage, i18n, refreshPlatformCatalogs } from './i18n'
import { vActionTip } from './components/hosts/actionTip'
import { createAppRouter } from './router'
import { noteBootIssue } from './boot/bootIssues'
import { contributionsState, loadContributions } from './stores/contributions'
import { registerFeaturePackRoutes } from './stores/packRoutes'
import { capabilitiesError, loadPlatformCapabilities } from './platform/platformCapabilities'
import { loadShortcutOverrides } from './stores/shortcuts'
import { hydrateSettings } from './stores/settingsCache'
import { applyUiPreferences } from './stores/uiPreferences'
import { applyHostOs } from './theme'
import { prefetchStartupDefaultPath } from './explorer/locations/navigation'
import { loadWorkGroups } from './explorer/tabs'
import { isGuideLocation } from './platform/locationRules'
import { primaryPaneState } from './explorer/locations/state'
import { holdChromeUntil, holdSecondaryChromeUntil } from './boot/afterFirstListing'
import { runPerfBaseline } from './shell/perfBaseline'
import { revealMainWindowOnStartup } from './shell/reveal'
import { markStartup } from './boot/startupMarks'

export async function bootstrapApp(mountPoint = '#app'): Promise<VueApp> {
  markStartup('bootstrap:start')
  // The explorer's start restores the saved tabs, or without them lists the default folder: both are asked
  // for now, beside the settings, so that their answers are in when the shell mounts and the first listing
  // is asked for without waiting for either round trip.
  void loadWorkGroups()
  prefetchStartupDefaultPath()
  const capabilities = loadPlatformCapabilities().then((caps) => {
    applyHostOs(caps.os)
    refreshPlatformCatalogs()
    const error = capabilitiesError()
    if (error) noteBootIssue('platform capabilities', error)
  })
  // The shortcut overrides and the feature packs' contributions are asked for beside the settings: none
  // needs another's answer, and each round trip waits for the page's busy main thread.
  const shortcuts = loadShortcutOverrides().catch(() => {})
  const contributions = loadContributions().catch(() => {})

  let values: Record<string, unknown> = {}
  const settings = await hydrateSettings()
  if (settings.ok) {
    values = settings.value?.values ?? {}
    markStartup('bootstrap:settings_hydrated')
  } else {
    noteBootIssue('settings', settings.error)
  }
  applyUiPreferences(values)
  await applyInterfaceLanguage(values)

  await shortcuts
  markStartup('bootstrap:shortcuts_loaded')
  await contributions
  markStartup('bootstrap:contributions_loaded')

  // The list comes first: the explorer's tab strip and toolbar, the folder tree and the dialog hosts follow
  // once it is shown (or has failed).
  const listingShown = () => !primaryPaneState.loading && (!!primaryPaneState.listing || !!primaryPaneState.error || isGuideLocation(primaryPaneState.location))
  // The host's font stacks must be in before the first layout; the facts were asked for first, so they
  // are normally here already.
  await capabilities.catch(() => {})
  holdChromeUntil(listingShown)
  holdSecondaryChromeUntil(listingShown)
  const app = createApp(App)
  const router = createAppRouter()
  registerFeaturePackRoutes(router, contributionsState.document)
  app.use(router)
  app.use(i18n)
  app.directive('action-tip', vActionTip)
  app.mount(mountPoint)
  markStartup('bootstrap:mounted')

  void runPerfBaseline()
  void revealMainWindowOnStartup()
  return app
}
