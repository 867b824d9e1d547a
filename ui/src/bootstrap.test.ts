import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { setTransportForTests } from './ipc/client'
import { bootIssues } from './boot/bootIssues'
import { secondaryChromeReady } from './boot/afterFirstListing'
import { fakeTransport, ok } from './testing/fakeTransport'
import { bootstrapApp } from './bootstrap'
import { startupMarks } from './boot/startupMarks'

afterEach(() => {
  setTransportForTests(null)
  document.body.innerHTML = ''
})

describe('bootstrapApp', () => {
  it('mounts, shows the product and reveals when only the application commands exist', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    document.body.innerHTML = '<div id="qfd-frame-boot" data-qfd-titlebar hidden></div><div id="app"></div>'
    const { transport, calls } = fakeTransport({
      health_get: () => ok({ ok: true, name: 'Quenfold', version: '0.5.0', identifier: 'com.quenfold.app' }),
      qfd_startup_should_reveal: () => ok(true),
      qfd_reveal_main_window: () => ok(null),
      perf_baseline_enabled: () => ok(false),
    })
    setTransportForTests(transport)
    const app = await bootstrapApp('#app')
    await vi.waitFor(() => expect(calls).toContain('qfd_reveal_main_window'))
    await flushPromises()

    expect(document.querySelector('.qfd-titlebar-title')?.textContent).toBe('Quenfold')
    // Without a navigator back end the explorer shows why it has no listing.
    await vi.waitFor(() => expect(document.querySelector('[data-tour-id="tour-navigator-path"]')).not.toBeNull())
    expect(document.querySelector('#qfd-frame-boot')).toBeNull()
    const labels = startupMarks().map((m) => m.label)
    expect(labels).toEqual(expect.arrayContaining(['bootstrap:start', 'bootstrap:mounted', 'reveal:shown']))
    expect(labels).not.toContain('bootstrap:settings_hydrated') // no settings store: not pretended
    expect(bootIssues.map((i) => i.step)).toEqual(
      expect.arrayContaining(['settings', 'shortcut overrides', 'feature-pack contributions', 'platform capabilities']),
    )
    expect(bootIssues.find((i) => i.step === 'settings')?.error).toBe('Command settings_get not found')
    expect(calls.indexOf('settings_get')).toBeLessThan(calls.indexOf('qfd_startup_should_reveal'))
    // The saved tabs and the default folder are asked for beside the settings, not after the mount.
    expect(calls.slice(0, calls.indexOf('settings_get'))).toEqual(expect.arrayContaining(['work_groups_get', 'navigator_default_path']))
    // The dialog hosts follow the explorer's first answer (here: why it has none).
    await vi.waitFor(() => expect(secondaryChromeReady.value).toBe(true))
    await vi.waitFor(() => expect(document.querySelector('#qfd-toast-host')).not.toBeNull())
    app.unmount()
  }, 20000)

  it("puts the host's OS on the root before the first mount, so the host's font stacks apply from the first layout", async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    document.body.innerHTML = '<div id="app"></div>'
    let osAtMount: string | undefined = 'not mounted'
    const { transport } = fakeTransport({
      // The host's facts come back in a later task than the other answers.
      platform_capabilities: () =>
        new Promise((resolve) => setTimeout(() => resolve(ok({ os: 'linux', arch: 'x86_64', primaryModifier: 'ctrl', pathSeparator: '/' })), 0)),
      qfd_startup_should_reveal: () => ok(false),
      perf_baseline_enabled: () => ok(false),
    })
    setTransportForTests(transport)
    const observer = new MutationObserver(() => {
      if (osAtMount === 'not mounted' && document.querySelector('#app')?.childElementCount) osAtMount = document.documentElement.dataset.hostOs
    })
    observer.observe(document.body, { childList: true, subtree: true })
    const app = await bootstrapApp('#app')
    observer.disconnect()
    expect(osAtMount).toBe('linux')
    app.unmount()
    delete document.documentElement.dataset.hostOs
  }, 20000)
})
