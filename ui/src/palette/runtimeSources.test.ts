import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { setTransportForTests } from '../ipc/client'
import { contributionsState, normalizeContributions } from '../stores/contributions'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { buildPaletteSources } from './sources'
import { createBookmarksSource, createToolsSource, normalizePaletteConfig, resetRuntimeSourceCachesForTests } from './runtimeSources'

const Page = { template: '<div />' }
const router = () =>
  createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/navigator', component: Page },
      { path: '/extensions/tool-runtime', component: Page },
    ],
  })
const withToolRuntime = () => {
  contributionsState.document = normalizeContributions({ extensionsSections: [{ id: 'tr', labelKey: 'x', entry: 'builtin:tool-runtime', packId: 'p' }] })
}
const fail = (error: string) => ({ ok: false as const, error })

beforeEach(() => resetRuntimeSourceCachesForTests())
afterEach(() => {
  vi.useRealTimers()
  setTransportForTests(null)
  contributionsState.document = normalizeContributions(null)
})

describe('tools source', () => {
  const runtime = (callAnswer: () => ReturnType<typeof ok> | ReturnType<typeof fail>, config: unknown = {}) =>
    fakeTransport({
      tool_runtime_gateway_status: () => ok({ reachable: true, detail: '', version: null }),
      tool_runtime_list_tools: () => ok({ tools: [{ id: 'fs', name: 'Files', kind: 'mcp' }, { name: 'no id' }, { id: 'web' }] }),
      tool_runtime_list_capabilities: (a) =>
        (a as { toolId: string }).toolId === 'fs' ? ok({ capabilities: [{ capabilityId: 'read', name: 'Read file' }, { name: 'list' }, {}] }) : fail('down'),
      tool_runtime_call_capability: callAnswer,
      palette_get_config: () => ok(config),
    })

  it('is enabled only with the tool-runtime section and lists matching tools and capabilities', async () => {
    const { transport, calls } = runtime(() => ok({}))
    setTransportForTests(transport)
    const tools = createToolsSource(router())
    expect(tools.enabled()).toBe(false)
    withToolRuntime()
    expect(tools.enabled()).toBe(true)
    const result = await tools.search('fi', { fuzzy: false })
    expect(result?.items.map((i) => [i.key, i.type, i.title, i.subtitle])).toEqual([
      ['tools:fs', 'tool', 'Files', 'mcp'],
      ['tools:fs:read', 'capability', 'Read file', 'Files'],
    ])
    expect((await tools.search('li', { fuzzy: false }))?.items.map((i) => i.key)).toEqual(['tools:fs:list'])
    // The catalog is built once and shared by later searches.
    expect(calls.filter((c) => c === 'tool_runtime_list_tools')).toHaveLength(1)
  })

  it('answers unavailable while the gateway cannot be reached', async () => {
    withToolRuntime()
    setTransportForTests(fakeTransport({ tool_runtime_gateway_status: () => ok({ reachable: false }) }).transport)
    expect((await createToolsSource(router()).search('x', { fuzzy: false }))?.status).toBe('unavailable')
  })

  it.each([
    ['no configured action opens the view at the tool', {}, () => ok({}), undefined, '/extensions/tool-runtime?tool=fs'],
    [
      'a capability the tool lacks opens the view at the tool',
      { toolActions: { fs: { enter: 'callCapability', capabilityId: 'nope' } } },
      () => ok({}),
      undefined,
      '/extensions/tool-runtime?tool=fs',
    ],
    [
      'a successful call stays put',
      { toolActions: { fs: { enter: 'callCapability', capabilityId: 'read' } } },
      () => ok({}),
      { toastKey: 'searchPalette.executedCapability', kind: 'info' },
      '/navigator',
    ],
    [
      'a blocked destructive call opens the capability',
      { toolActions: { fs: { enter: 'callCapability', capabilityId: 'read' } } },
      () => fail('x {"errorType":"destructive_blocked"}'),
      { toastKey: 'searchPalette.destructiveInRuntime', kind: 'info' },
      '/extensions/tool-runtime?tool=fs&capability=read',
    ],
    [
      'a denied call is an error',
      { toolActions: { fs: { enter: 'callCapability', capabilityId: 'read' } } },
      () => fail('permission_denied destructive'),
      { toastKey: 'searchPalette.capabilityFailed', kind: 'error' },
      '/extensions/tool-runtime?tool=fs&capability=read',
    ],
  ])('activating a tool: %s', async (_name, config, answer, toast, path) => {
    withToolRuntime()
    setTransportForTests(runtime(answer, config).transport)
    const r = router()
    await r.push('/navigator')
    const item = (await createToolsSource(r).search('Files', { fuzzy: false }))!.items[0]
    expect(await item.activate({ ctrl: false })).toEqual(toast)
    expect(r.currentRoute.value.fullPath).toBe(path)
  })

  it('normalises the palette configuration', () => {
    expect(normalizePaletteConfig('x')).toEqual({ schemaVersion: 1, toolActions: {} })
    expect(
      normalizePaletteConfig({
        schemaVersion: 2,
        toolActions: { a: { enter: 'callCapability', capabilityId: ' c ', arguments: [1] }, b: { enter: 'callCapability' }, c: { enter: 'x' }, d: 3 },
      }),
    ).toEqual({ schemaVersion: 2, toolActions: { a: { enter: 'callCapability', capabilityId: 'c' }, c: { enter: 'navigate' } } })
  })
})

describe('bookmarks source', () => {
  const dir = (name: string, uri: string) => ({ name, uri, isDir: true, isFile: false })
  const mark = (name: string, uri: string, url: string) => ({ name, uri, isDir: false, isFile: true, extra: { url } })
  const tree: Record<string, unknown[]> = {
    'zolt://browser': [dir('Chromium', 'zolt://browser/chromium')],
    'zolt://browser/chromium': [dir('Default', 'zolt://browser/chromium/default')],
    'zolt://browser/chromium/default': [dir('Work', 'zolt://browser/chromium/default/work'), mark('Home page', 'zolt://b/1', ' https://example.org ')],
    'zolt://browser/chromium/default/work': [mark('Tracker', 'zolt://b/2', 'https://tracker.test'), mark('No url', 'zolt://b/3', ' ')],
  }

  it('walks the browser tree once and answers from the snapshot, stale once it is old and the gateway went away', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    let online = true
    const { transport, calls } = fakeTransport({
      provider_gateway_status: () => ok({ online }),
      provider_list: (a) =>
        ok({ uri: (a as { uri: string }).uri, backend: 'browser', entries: tree[(a as { uri: string }).uri] ?? [], error: null, requiredQuery: null }),
    })
    setTransportForTests(transport)
    const bookmarks = createBookmarksSource()
    const first = await bookmarks.search('track', { fuzzy: false })
    expect(first?.items.map((i) => [i.key, i.title, i.subtitle, i.icon])).toEqual([['bookmarks:zolt://b/2', 'Tracker', 'Chromium / Default', 'bookmark']])
    expect(first?.hintKey).toBeUndefined()
    expect((await bookmarks.search('work', { fuzzy: false }))?.items.map((i) => i.title)).toEqual(['Tracker'])
    expect(calls.filter((c) => c === 'provider_list')).toHaveLength(4)

    online = false
    vi.setSystemTime(Date.now() + 11 * 60_000)
    const stale = await bookmarks.search('example', { fuzzy: false })
    expect(stale?.items.map((i) => i.title)).toEqual(['Home page'])
    expect(stale?.hintKey).toBe('searchPalette.status.bookmarksStale')
  })

  it('is unavailable with the gateway offline and no earlier snapshot', async () => {
    setTransportForTests(fakeTransport({ provider_gateway_status: () => ok({ online: false }) }).transport)
    expect((await createBookmarksSource().search('x', { fuzzy: false }))?.status).toBe('unavailable')
  })

  it('takes the tools chip out of the order when the section is absent', () => {
    const sources = buildPaletteSources(
      router(),
      () => [],
      (k) => k,
    )
    expect(sources.filter((s) => s.enabled()).map((s) => s.id)).toEqual(['commands', 'files', 'projects', 'workgroups', 'bookmarks', 'knowledge'])
  })
})
