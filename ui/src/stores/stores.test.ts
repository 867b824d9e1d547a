import { afterEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../ipc/client'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { currentPlatformCapabilities, isMacPlatform, loadPlatformCapabilities, resetCapabilitiesForTests } from '../platform/platformCapabilities'
import { getCachedSettingsValues, hydrateSettings, invalidateSettingsCache, rememberSettingsDocument, resetSettingsCacheForTests } from './settingsCache'
import { readUiPreferences, startupRouteFor } from './uiPreferences'

afterEach(() => {
  setTransportForTests(null)
  resetCapabilitiesForTests()
  resetSettingsCacheForTests()
})

describe('settings cache', () => {
  it('shares one pending request, forgets a failure and keeps what was remembered', async () => {
    let fail = true
    const { transport, calls } = fakeTransport({
      settings_get: () => (fail ? { ok: false, error: 'Command settings_get not found' } : ok({ version: 21, values: { a: 1 } })),
    })
    setTransportForTests(transport)
    const [a, b] = await Promise.all([hydrateSettings(), hydrateSettings()])
    expect(a).toBe(b)
    expect(a.ok).toBe(false)
    expect(calls.filter((c) => c === 'settings_get')).toHaveLength(1)
    fail = false
    expect((await hydrateSettings()).ok).toBe(true) // asked again after the failure
    expect(getCachedSettingsValues()).toEqual({ a: 1 })
    await hydrateSettings()
    expect(calls.filter((c) => c === 'settings_get')).toHaveLength(2) // a success is kept

    rememberSettingsDocument({ version: 21, values: { b: 2 } })
    expect(getCachedSettingsValues()).toEqual({ b: 2 })
    invalidateSettingsCache()
    expect(getCachedSettingsValues()).toBeNull()
  })
})

describe('platform capabilities', () => {
  it('falls back without caching the failure, then caches a success', async () => {
    let answer: unknown = null
    const { transport, calls } = fakeTransport({
      platform_capabilities: () => (answer ? ok(answer) : { ok: false, error: 'Command platform_capabilities not found' }),
    })
    setTransportForTests(transport)
    const fallback = await loadPlatformCapabilities()
    expect(fallback).toMatchObject({ os: '', primaryModifier: 'ctrl', pathSeparator: '\\', systemTray: false })
    answer = { os: 'linux', arch: 'x86_64', primaryModifier: 'ctrl', pathSeparator: '/', globalSearchEngine: 'none' }
    expect((await loadPlatformCapabilities()).pathSeparator).toBe('/')
    await loadPlatformCapabilities()
    expect(calls.filter((c) => c === 'platform_capabilities')).toHaveLength(2)
    expect(currentPlatformCapabilities().os).toBe('linux')
    expect(isMacPlatform()).toBe(false)
  })
})

describe('ui preferences', () => {
  it('gives the defaults for an empty or odd settings document', () => {
    const defaults = readUiPreferences({})
    expect(defaults).toMatchObject({
      theme: 'system',
      listDensity: 'standard',
      viewMode: 'details',
      sortColumn: 'name',
      sortDirection: 'asc',
      drillDepth: 2,
      closeBehavior: 'ask',
      showHidden: false,
      shortcutGuideEnabled: true,
      groupBy: 'none',
    })
    const odd = readUiPreferences({
      'core.theme': 'pink',
      'core.showHidden': 'true',
      'core.navigatorDrillDepth': 9.7,
      'core.closeBehavior': 'tray',
      'power.shortcutGuideEnabled': 'yes',
      'core.navigatorViewMode': 'tiles',
    })
    expect(odd).toMatchObject({ theme: 'system', showHidden: false, drillDepth: 5, closeBehavior: 'tray', shortcutGuideEnabled: false, viewMode: 'tiles' })
    expect(readUiPreferences({ 'core.navigatorDrillDepth': 0 }).drillDepth).toBe(1)
  })

  it('maps the start page to a route', () => {
    expect(startupRouteFor({ 'core.startupPage': 'projects' })).toBe('/projects')
    expect(startupRouteFor({ 'core.startupPage': 'discovery' })).toBe('/settings/discovery')
    expect(startupRouteFor({ 'core.startupPage': 'elsewhere' })).toBe('/navigator')
  })
})
