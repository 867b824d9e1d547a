import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '../i18n'
import CommandPanel from './CommandPanel.vue'
import { explorerLinks } from './links'
import { closeSearchPalette, searchPaletteOpen, toggleSearchPalette } from './openState'
import { resetPaletteSourceCachesForTests } from './sources'

const original = { ...explorerLinks }
const mounted: { unmount(): void }[] = []
afterEach(() => {
  closeSearchPalette()
  mounted.splice(0).forEach((w) => w.unmount())
  Object.assign(explorerLinks, original)
  i18n.global.locale.value = 'en'
  resetPaletteSourceCachesForTests()
})

async function openPanel() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
  const wrapper = mount(CommandPanel, { props: { commands: [] }, global: { plugins: [router, i18n] }, attachTo: document.body })
  mounted.push(wrapper)
  toggleSearchPalette()
  await nextTick()
  await nextTick()
  return wrapper
}

// Mounting the first panel compiles the catalogs, which takes a while on a busy machine.
describe('CommandPanel', () => {
  it('describes work groups by member count with the language’s plural forms', async () => {
    explorerLinks.loadWorkGroups = async () => ({
      activeWorkGroupId: null,
      workGroups: [0, 1, 5].map((n) => ({ id: `g${n}`, name: `Group ${n}`, memberPaths: Array.from({ length: n }, (_, i) => `/m${i}`) })),
    })
    await openPanel()
    const input = document.getElementById('command-panel-input') as HTMLInputElement
    expect(document.activeElement).toBe(input)
    input.value = 'group'
    input.dispatchEvent(new Event('input'))
    const subtitles = () => Array.from(document.querySelectorAll('[data-palette-source="workgroups"] .qfd-palette-subtitle')).map((e) => e.textContent)
    await vi.waitFor(() => expect(subtitles()).toEqual(['no members', '1 member', '5 members']))
    i18n.global.locale.value = 'zh-CN'
    await nextTick()
    expect(subtitles()).toEqual(['0 个成员', '1 个成员', '5 个成员'])
  })

  it('closes on Escape and on a press outside the panel, not inside it', async () => {
    await openPanel()
    document.querySelector('.qfd-palette')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(searchPaletteOpen.value).toBe(true)
    document.querySelector('.qfd-palette-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(searchPaletteOpen.value).toBe(false)
    toggleSearchPalette()
    await nextTick()
    document.getElementById('command-panel-input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    expect(searchPaletteOpen.value).toBe(false)
  })
})
