import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { secondaryChromeReady } from '../boot/afterFirstListing'
import ExplorerFileFlows from '../explorer/ExplorerFileFlows.vue'
import { closeExplorerContextMenu, openExplorerContextMenu } from '../explorer/contextMenu/explorerMenu'
import { i18n } from '../i18n'
import { dispatchShortcut } from '../shortcuts/registry'
import PaletteHost from './PaletteHost.vue'
import { closeSearchPalette } from './openState'

// The palette's panel and the explorer's context menu come as scripts of their own after the first
// listing; a shortcut or a menu asked for before that still opens them.
const mounted: { unmount(): void }[] = []
function mountWithRouter(component: object) {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
  const wrapper = mount(component, { global: { plugins: [router, i18n] }, attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

afterEach(() => {
  closeSearchPalette()
  closeExplorerContextMenu()
  mounted.splice(0).forEach((w) => w.unmount())
  secondaryChromeReady.value = true
})

describe('held-back overlays', () => {
  it('opens the palette from its shortcut before the panel was loaded', async () => {
    secondaryChromeReady.value = false
    mountWithRouter(PaletteHost)
    await nextTick()
    expect(document.getElementById('command-panel-input')).toBeNull()
    expect(dispatchShortcut(new KeyboardEvent('keydown', { key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true }))).toBe(true)
    await vi.waitFor(() => expect(document.activeElement?.id).toBe('command-panel-input'))
  })

  it('loads the palette panel once the first listing is shown, closed', async () => {
    secondaryChromeReady.value = false
    const wrapper = mountWithRouter(PaletteHost)
    await nextTick()
    expect(wrapper.findComponent({ name: 'CommandPanel' }).exists()).toBe(false)
    secondaryChromeReady.value = true
    await vi.waitFor(() => expect(wrapper.findComponent({ name: 'CommandPanel' }).exists()).toBe(true))
    expect(document.getElementById('command-panel-input')).toBeNull()
  })

  it('shows a context menu asked for before the menu was loaded', async () => {
    secondaryChromeReady.value = false
    const wrapper = mountWithRouter(ExplorerFileFlows)
    await nextTick()
    expect(wrapper.findComponent({ name: 'NavigatorContextMenu' }).exists()).toBe(false)
    openExplorerContextMenu({ path: '/tmp/a.txt', name: 'a.txt', kind: 'file' }, 10, 10)
    await vi.waitFor(() => expect(document.getElementById('qfd-context-menu')).not.toBeNull())
  })
})
