import { describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { mergeSideNav } from './sideNav'
import { normalizeContributions } from './contributions'
import {
  packConfigRows,
  packExtensionSections,
  packPaletteCommands,
  packSearchEntries,
  refreshContributionsAndRoute,
  registerFeaturePackRoutes,
  resetPackRoutesForTests,
  toolRuntimeSection,
  validRoutes,
} from './packRoutes'

const View = { template: '<div />' }
const loader = (entry: string) => (entry === 'builtin:tool-runtime' || entry === 'builtin:knowledge' ? async () => View : undefined)

function testRouter() {
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/extensions', name: 'extensions', component: View },
      { path: '/extensions/tool-runtime', name: 'extensions-tool-runtime', component: View },
      { path: '/:unknown(.*)*', name: 'unknown', component: View },
    ],
  })
}

describe('pack contributions', () => {
  const doc = normalizeContributions({
    routes: [
      { path: '/extensions/tool-runtime', name: 'pack-tools', entry: 'builtin:tool-runtime' },
      { path: '/pack/kb', name: 'pack-kb', entry: 'builtin:knowledge' },
      { path: '/pack/odd', name: 'pack-odd', entry: 'builtin:unknown' },
    ],
    search: [
      { id: 's1', labelKey: 'k', route: '/pack/kb', keywords: ['a', 3], packId: 'p' },
      { id: 's2', labelKey: 'k', route: '/help' },
    ],
    commands: [
      { id: 'c1', labelKey: 'cmd.one', route: '/pack/kb' },
      { id: 'c2', labelKey: 'cmd.two' },
      { id: 'c3', labelKey: 'x', route: '' },
    ],
    extensionsSections: [
      { id: 'x2', labelKey: 'l', entry: 'builtin:knowledge', packId: 'b', order: 1 },
      { id: 'x1', labelKey: 'l', entry: 'builtin:tool-runtime', packId: 'a', order: 5 },
      { id: 'x0', labelKey: 'l', entry: 'builtin:tool-runtime', order: 9 },
      { id: 'x3', labelKey: 'l', entry: 'nope' },
    ],
    config: [
      { id: 'b', settingKey: 's', packId: 'p', order: 1 },
      { id: 'a', settingKey: 's', packId: 'p', order: 1 },
      { id: 'z', settingKey: 's', packId: 'a', order: 7 },
      { id: 'no-key' },
    ],
  })

  it('derives the lists in their order, dropping what points nowhere', () => {
    const valid = validRoutes(doc, loader)
    expect(valid.has('/pack/kb')).toBe(true)
    expect(valid.has('/pack/odd')).toBe(false)
    expect(packSearchEntries(doc, valid)).toEqual([{ id: 's1', labelKey: 'k', keywords: ['a'], route: '/pack/kb', packId: 'p', packName: '' }])
    expect(packExtensionSections(doc, loader).map((e) => e.id)).toEqual(['x0', 'x1', 'x2'])
    expect(toolRuntimeSection(doc, loader)?.id).toBe('x1')
    expect(packConfigRows(doc).map((e) => e.id)).toEqual(['z', 'a', 'b'])
    const pushed: string[] = []
    const commands = packPaletteCommands(doc, valid, { push: async (p) => void pushed.push(String(p)) }, (k) => `T:${k}`)
    expect(commands.map((c) => [c.id, c.title, c.keywords])).toEqual([
      ['c1', 'T:cmd.one', ['c1', '/pack/kb']],
      ['c2', 'T:cmd.two', ['c2']],
    ])
    commands.forEach((c) => c.run())
    expect(pushed).toEqual(['/pack/kb'])
  })

  // Pack ids and item ids sort as the interface language sorts words, not by their bytes (capitals first).
  it('orders sections, configuration rows and tied nav items with the locale comparison', () => {
    const mixed = normalizeContributions({
      extensionsSections: ['b', 'Zed', 'A', 'a'].map((packId) => ({ id: packId, labelKey: 'l', entry: 'builtin:knowledge', packId })),
      config: ['écran', 'Zoom', 'ecran', 'alpha'].map((id) => ({ id, settingKey: 's', packId: 'p', order: 1 })),
      sideNav: [],
    })
    expect(packExtensionSections(mixed, loader).map((e) => e.id)).toEqual(['a', 'A', 'b', 'Zed'])
    expect(packConfigRows(mixed).map((e) => e.id)).toEqual(['alpha', 'ecran', 'écran', 'Zoom'])
    const tied = mergeSideNav(
      [],
      [
        { id: 'Zulu', labelKey: 'z', to: '/z', order: 5 },
        { id: 'alpha', labelKey: 'a', to: '/a', order: 5 },
      ],
    )
    expect(tied.map((i) => i.id)).toEqual(['alpha', 'Zulu'])
  })

  it('adds pack routes without replacing ours, and removes a disabled pack route the user is on', async () => {
    resetPackRoutesForTests()
    const router = testRouter()
    registerFeaturePackRoutes(router, doc, loader)
    expect(router.hasRoute('pack-tools')).toBe(false)
    expect(router.hasRoute('pack-kb')).toBe(true)
    await router.push('/pack/kb')
    await refreshContributionsAndRoute(router, async () => normalizeContributions({}), loader)
    expect(router.hasRoute('pack-kb')).toBe(false)
    expect(router.currentRoute.value.path).toBe('/extensions')
  })
})
