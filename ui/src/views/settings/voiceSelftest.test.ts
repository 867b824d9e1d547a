import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { toasts } from '../../components/hosts/toasts'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import { resetSettingsCacheForTests } from '../../stores/settingsCache'
import { rejection, voiceBackend } from '../../testing/voiceBackend'
import { resetVoiceClientForTests } from '../../voice/client'
import SearchSettingsPanel from './SearchSettingsPanel.vue'

const mounted: { unmount(): void }[] = []

beforeEach(() => {
  resetVoiceClientForTests()
  resetSettingsCacheForTests()
  toasts.splice(0)
})
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  setTransportForTests(null)
})

describe('voice self-test in the search settings', () => {
  const mountPanel = () => {
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
    const wrapper = mount(SearchSettingsPanel, {
      props: { everythingVisible: false, everythingPreferred: false, everythingSaving: false },
      global: { plugins: [router, i18n], stubs: { DiscoveryView: true } },
      attachTo: document.body,
    })
    mounted.push(wrapper)
    return wrapper
  }

  it('saves auto-start before trying the microphone, and shows an error with its hint', async () => {
    const backend = voiceBackend({ voice_selftest: rejection('no-audio') })
    setTransportForTests(backend.transport)
    const wrapper = mountPanel()
    await vi.waitFor(() => expect(backend.calls).toContain('settings_get'))
    await wrapper.get('[data-testid="voice-autostart"]').setValue(true)
    await vi.waitFor(() => expect(backend.calls.slice(-2)).toEqual(['settings_set', 'voice_selftest']))
    await nextTick()
    const error = wrapper.get('[data-testid="voice-selftest-error"]').text()
    expect(error).toContain('The microphone produced no audio')
    expect(error).toContain(i18n.global.t('voice.selftest.permissionHint'))
  })

  it('runs start, stop and nothing from its button by the self-test state', async () => {
    const backend = voiceBackend()
    setTransportForTests(backend.transport)
    const wrapper = mountPanel()
    const button = () => wrapper.get('[data-testid="voice-selftest-button"]')
    await button().trigger('click')
    backend.state('recording', 'selftest')
    await nextTick()
    expect(button().text()).toBe('Stop and transcribe')
    expect(wrapper.get('[data-testid="voice-selftest-status"]').text()).toBe('Recording… speak now')
    await button().trigger('click')
    backend.state('transcribing', 'selftest')
    await nextTick()
    await button().trigger('click')
    backend.emit('voice://transcript', { text: 'hello', source: 'selftest', elapsedMs: 2449 })
    backend.state('idle', 'selftest')
    await nextTick()
    expect(wrapper.get('[data-testid="voice-selftest-result"]').text()).toBe('Recognized: hello · 2.4s')
    expect(backend.calls.filter((c) => c.startsWith('voice_'))).toEqual(['voice_selftest', 'voice_stop'])
  })
})
