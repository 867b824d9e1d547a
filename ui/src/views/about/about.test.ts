import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { answerConfirm } from '../../components/hosts/dialogs'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { lastUpdateStatus, resetUpdateClientForTests } from '../../stores/appUpdate'
import AboutView from './AboutView.vue'

afterEach(() => {
  setTransportForTests(null)
  resetUpdateClientForTests()
})

const info = { currentVersion: '0.5.0', flavor: 'mainline', target: 'linux-x86_64', channel: 'stable', installSupported: true }

describe('AboutView', () => {
  it('falls back to the update status version when health_get fails', async () => {
    i18n.global.locale.value = 'en'
    const { transport } = fakeTransport({ app_update_status: () => ok(info), health_get: () => ({ ok: false, error: 'down' }) })
    setTransportForTests(transport)
    const w = mount(AboutView, { global: { plugins: [i18n] } })
    await flushPromises()
    expect(w.find('[data-testid="about-version"]').text()).toBe('—')
    expect(w.text()).not.toContain('Identifier')
    expect(w.find('[data-testid="update-headline"]').text()).toBe('Version 0.5.0')
  })

  it('shows an available update with its source line only when it has a date', async () => {
    i18n.global.locale.value = 'en'
    const { transport } = fakeTransport({
      app_update_status: () => ok(info),
      health_get: () => ok({ ok: true, name: 'Quenfold', version: '0.5.0', identifier: 'com.quenfold.app' }),
    })
    setTransportForTests(transport)
    const status = {
      state: 'available' as const,
      currentVersion: '0.5.0',
      version: '0.6.0',
      notes: '',
      notesUrl: 'https://example.invalid/notes',
      pubDate: '',
      sourceHost: 'oss',
      manifestUrl: '',
      sourceHosts: [],
      runningSidecars: [],
      installSupported: true,
    }
    lastUpdateStatus.value = status
    const w = mount(AboutView, { global: { plugins: [i18n] } })
    await flushPromises()
    expect(w.find('[data-testid="update-headline"]').text()).toBe('Version 0.6.0 is available')
    expect(w.find('[data-testid="update-badge"]').exists()).toBe(true)
    expect(w.find('[data-testid="update-source"]').exists()).toBe(false)
    lastUpdateStatus.value = { ...status, pubDate: '2026-12-01' }
    await flushPromises()
    expect(w.find('[data-testid="update-source"]').text()).toContain('Domestic mirror · 2026-12-01')
    expect(w.text()).toContain('Identifier')
  })
  it('says where the package is once the software installer has it, and stays open', async () => {
    i18n.global.locale.value = 'en'
    const { transport } = fakeTransport({
      app_update_status: () => ok(info),
      health_get: () => ok({ ok: true, name: 'Quenfold', version: '0.5.0', identifier: 'com.quenfold.app' }),
      app_update_install: () =>
        ok({ packagePath: '/home/u/.cache/com.quenfold.app/qfd-update/0.6.0/quenfold_0.6.0_amd64.deb', handedOver: true, handOffError: null }),
    })
    setTransportForTests(transport)
    lastUpdateStatus.value = {
      state: 'available' as const,
      currentVersion: '0.5.0',
      version: '0.6.0',
      notes: '',
      notesUrl: '',
      pubDate: '',
      sourceHost: 'github',
      manifestUrl: '',
      sourceHosts: [],
      runningSidecars: [],
      installSupported: true,
    }
    const w = mount(AboutView, { global: { plugins: [i18n] } })
    await flushPromises()
    await w.find('[data-testid="update-install"]').trigger('click')
    await flushPromises()
    answerConfirm(true)
    await flushPromises()
    expect(w.find('[data-testid="update-package"]').text()).toBe(
      'Handed to your software installer: /home/u/.cache/com.quenfold.app/qfd-update/0.6.0/quenfold_0.6.0_amd64.deb',
    )
    expect(w.find('[data-testid="update-install"]').attributes('disabled')).toBeUndefined()
  })

  it('says the package is ready and that no installer took it, never that the check failed', async () => {
    i18n.global.locale.value = 'en'
    const path = '/home/u/.cache/com.quenfold.app/qfd-update/0.6.0/quenfold_0.6.0_amd64.deb'
    let handOff: { packagePath: string; handedOver: boolean; handOffError: string | null } | null = {
      packagePath: path,
      handedOver: false,
      handOffError: 'Failed to open path: no application is registered for this type of file',
    }
    const { transport } = fakeTransport({
      app_update_status: () => ok(info),
      health_get: () => ok({ ok: true, name: 'Quenfold', version: '0.5.0', identifier: 'com.quenfold.app' }),
      app_update_install: () => (handOff ? ok(handOff) : { ok: false, error: 'all sources failed: github: checksum mismatch' }),
    })
    setTransportForTests(transport)
    lastUpdateStatus.value = {
      state: 'available' as const,
      currentVersion: '0.5.0',
      version: '0.6.0',
      notes: '',
      notesUrl: '',
      pubDate: '',
      sourceHost: 'github',
      manifestUrl: '',
      sourceHosts: [],
      runningSidecars: [],
      installSupported: true,
    }
    const w = mount(AboutView, { global: { plugins: [i18n] } })
    await flushPromises()
    const install = async () => {
      await w.find('[data-testid="update-install"]').trigger('click')
      await flushPromises()
      answerConfirm(true)
      await flushPromises()
    }
    await install()
    expect(w.find('[data-testid="update-error"]').exists()).toBe(false)
    expect(w.find('[data-testid="update-package"]').text()).toBe(
      `The update package is downloaded and verified: ${path}. No software installer on this desktop took it ` +
        '(no application is set up to open this type of file); install it with your package manager.',
    )
    expect(w.text()).not.toContain("Couldn't check for updates")
    // A download that fails is an installation that failed, not a check.
    handOff = null
    await install()
    const failure = w.find('[data-testid="update-error"]')
    expect(failure.find('.qfd-backend-text').element.firstChild?.textContent).toBe(
      "Couldn't install the update: The downloaded package does not match its checksum.",
    )
    expect(failure.find('[data-backend-details] code').text()).toBe('all sources failed: github: checksum mismatch')
    expect(w.find('[data-testid="update-package"]').exists()).toBe(false)
  })
})
