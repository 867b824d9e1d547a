import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { setTransportForTests } from '../ipc/client'
import { contributionsState, normalizeContributions } from '../stores/contributions'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { buildPaletteCommands } from './commands'
import { explorerLinks } from './links'
import { createExtensionsSource, createFilesSource, createProjectsSource, createWorkGroupsSource, resetPaletteSourceCachesForTests } from './sources'

const Page = { template: '<div />' }
function routerWith(...paths: string[]): Router {
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/navigator', name: 'navigator', component: Page },
      ...paths.map((path) => ({ path, name: path.slice(1), component: Page })),
      { path: '/:unknown(.*)*', name: 'unknown', redirect: '/navigator' },
    ],
  })
}

const hits = (...names: string[]) => names.map((name) => ({ name, path: `/data/${name}`, isDir: name.endsWith('/') }))
const original = { ...explorerLinks }

beforeEach(() => resetPaletteSourceCachesForTests())
afterEach(() => {
  vi.useRealTimers()
  setTransportForTests(null)
  Object.assign(explorerLinks, original)
  contributionsState.document = normalizeContributions(null)
})

describe('files source', () => {
  it('sends one search for the last of a fast burst of keystrokes', async () => {
    vi.useFakeTimers()
    const args: unknown[] = []
    const { transport } = fakeTransport({ discovery_search: (a) => (args.push(a), ok({ totalCount: 1, offset: 0, hits: hits('readme.md') })) })
    setTransportForTests(transport)
    const files = createFilesSource(routerWith())
    const answers = ['r', 're', 'rea'].map((q) => files.search(q, { fuzzy: false }))
    await vi.advanceTimersByTimeAsync(200)
    const results = await Promise.all(answers)
    expect(args).toEqual([{ query: 'rea', options: { offset: 0, limit: 8 } }])
    expect(results.map((r) => r?.items.length ?? null)).toEqual([null, null, 1])
  })

  it('asks for the wildcard pattern with fuzzy on, keeps the eight best names and answers a failure as unavailable', async () => {
    vi.useFakeTimers()
    const names = ['xrxdxmxe', 'readme.md', 'README', 'r-d-m-e', 'rdme', 'ardme', 'bread me', 'rdm e', 'r d m e x', 'zz']
    let fail = false
    const args: unknown[] = []
    const { transport } = fakeTransport({
      discovery_search: (a) => (args.push(a), fail ? { ok: false, error: 'Discovery unavailable' } : ok({ totalCount: 10, offset: 0, hits: hits(...names) })),
    })
    setTransportForTests(transport)
    const requested: string[][] = []
    explorerLinks.requestIcons = (paths) => void requested.push(paths)
    const files = createFilesSource(routerWith())
    const pending = files.search(' rdme ', { fuzzy: true })
    await vi.advanceTimersByTimeAsync(200)
    const result = await pending
    expect(args).toEqual([{ query: '*r*d*m*e*', options: { offset: 0, limit: 32 } }])
    expect(result?.items.map((i) => i.title)).toHaveLength(8)
    expect(result?.items[0]).toMatchObject({ title: 'rdme', key: 'files:/data/rdme:rdme', subtitle: '/data/rdme', iconPath: '/data/rdme', type: 'file' })
    expect(result?.items.map((i) => i.title)).not.toContain('zz')
    expect(requested).toEqual([result?.items.map((i) => i.iconPath)])
    fail = true
    const again = files.search('rdme', { fuzzy: false })
    await vi.advanceTimersByTimeAsync(200)
    expect((await again)?.status).toBe('unavailable')
  })

  it('opens a folder, opens a file, reveals with Ctrl and reports a failed open', async () => {
    const calls: string[] = []
    explorerLinks.openFolder = async (_r, p) => (calls.push(`folder ${p}`), true)
    explorerLinks.openFile = async (p) => (calls.push(`file ${p}`), false)
    explorerLinks.reveal = async (p) => (calls.push(`reveal ${p}`), true)
    const { transport } = fakeTransport({ discovery_search: () => ok({ totalCount: 2, offset: 0, hits: hits('dir/', 'a.txt') }) })
    setTransportForTests(transport)
    const result = await createFilesSource(routerWith()).search('a', { fuzzy: false })
    const [dir, file] = result!.items
    expect(dir.type).toBe('folder')
    expect(await dir.activate({ ctrl: false })).toBeUndefined()
    expect(await dir.activate({ ctrl: true })).toBeUndefined()
    expect(await file.activate({ ctrl: false })).toEqual({ toastKey: 'searchPalette.openFailed', kind: 'error' })
    expect(calls).toEqual(['folder /data/dir/', 'reveal /data/dir/', 'file /data/a.txt'])
  })

  it('pages the overlay with the query as typed and knows when more rows exist', async () => {
    const { transport } = fakeTransport({
      discovery_search: (a) => ok({ totalCount: 3, offset: (a as { options: { offset: number } }).options.offset, hits: hits('a', 'b') }),
    })
    setTransportForTests(transport)
    const files = createFilesSource(routerWith())
    expect(await files.searchAll!('r*', { fuzzy: true }, 0, 2)).toMatchObject({ totalCount: 3, offset: 0, hasMore: true })
    expect(await files.searchAll!('r*', { fuzzy: true }, 2, 2)).toMatchObject({ hasMore: false })
    expect(await files.searchAll!(' ', { fuzzy: true }, 0, 2)).toEqual({ items: [], totalCount: 0, offset: 0, hasMore: false })
  })
})

describe('projects source', () => {
  it('shares one workspace list for ten seconds, forgets a failure and ranks by display name', async () => {
    vi.useFakeTimers()
    let fail = true
    const { transport, calls } = fakeTransport({
      projects_workspace_list: () =>
        fail
          ? { ok: false, error: 'down' }
          : ok({
              projectsRoot: '/p',
              activeSlug: null,
              workspaces: [
                { path: '/p/alpha', project: { slug: 'alpha', displayName: 'Alpha' } },
                { path: '/p/beta', project: { slug: 'beta', displayName: 'Beta' } },
              ],
            }),
    })
    setTransportForTests(transport)
    const projects = createProjectsSource(routerWith('/projects'))
    expect((await projects.search('a', { fuzzy: false }))?.status).toBe('unavailable')
    fail = false
    const result = await projects.search('bet', { fuzzy: false })
    expect(result?.items.map((i) => [i.key, i.title, i.subtitle])).toEqual([['projects:beta', 'Beta', '/p/beta']])
    await projects.search('al', { fuzzy: false })
    expect(calls.filter((c) => c === 'projects_workspace_list')).toHaveLength(2)
    vi.advanceTimersByTime(10_001)
    await projects.search('al', { fuzzy: false })
    expect(calls.filter((c) => c === 'projects_workspace_list')).toHaveLength(3)
  })
})

describe('work-groups source', () => {
  it('switches to another group, stops at a save prompt and names members by count', async () => {
    const router = routerWith()
    explorerLinks.loadWorkGroups = async () => ({
      activeWorkGroupId: 'a',
      workGroups: [
        { id: 'a', name: 'Alpha', memberPaths: [] },
        { id: 'b', name: 'Alps', memberPaths: ['/x', '/y'] },
      ],
    })
    const switched: string[] = []
    let answer: 'ok' | 'savePrompt' = 'savePrompt'
    explorerLinks.switchWorkGroup = async (id) => (switched.push(id), answer)
    const result = await createWorkGroupsSource(router).search('alp', { fuzzy: false })
    const [alpha, alps] = result!.items
    expect(alps).toMatchObject({ subtitleKey: 'searchPalette.workGroupMembers', subtitleParams: { count: 2 } })
    expect(await alps.activate({ ctrl: false })).toEqual({ toastKey: 'workGroups.errorSavePrompt', kind: 'error' })
    answer = 'ok'
    await router.push('/elsewhere')
    expect(await alpha.activate({ ctrl: false })).toBeUndefined() // already active: no switch
    expect(switched).toEqual(['b'])
    expect(router.currentRoute.value.path).toBe('/navigator')
  })
})

describe('feature-pack entries', () => {
  it('offers entries with a served valid route, matched by label or keywords', async () => {
    const router = routerWith('/settings')
    contributionsState.document = normalizeContributions({
      search: [
        { id: 'one', labelKey: 'pack.one', keywords: ['zeta'], route: '/settings', packId: 'p', packName: 'Pack' },
        { id: 'bad', labelKey: 'pack.bad', route: '/nowhere' },
        { id: 'unserved', labelKey: 'pack.unserved', route: '/ai' },
      ],
    })
    const source = createExtensionsSource(router, (k) => (k === 'pack.one' ? 'Open thing' : k))
    expect(source.enabled()).toBe(true)
    expect((await source.search('zeta', { fuzzy: false }))?.items.map((i) => [i.key, i.title, i.subtitle])).toEqual([
      ['extensions:p:one', 'Open thing', 'Pack'],
    ])
    expect((await source.search('otg', { fuzzy: false }))?.items).toEqual([])
    expect((await source.search('otg', { fuzzy: true }))?.items).toHaveLength(1)
    contributionsState.document = normalizeContributions(null)
    expect(source.enabled()).toBe(false)
  })
})

describe('contributions of a pack that brings its own route', () => {
  // The route's path is valid once the pack contributes it with a view the page knows; a path nobody
  // contributes stays invalid even when some page happens to answer it.
  const contributed = () =>
    normalizeContributions({
      routes: [{ path: '/pack-tools', name: 'pack-tools', entry: 'builtin:tool-runtime' }],
      commands: [
        { id: 'pack.own', labelKey: 'pack.own', route: '/pack-tools' },
        { id: 'pack.stray', labelKey: 'pack.stray', route: '/stray' },
      ],
      search: [
        { id: 'own', labelKey: 'pack.own', keywords: ['gizmo'], route: '/pack-tools', packId: 'p', packName: 'Pack' },
        { id: 'stray', labelKey: 'pack.stray', keywords: ['gizmo'], route: '/stray', packId: 'p', packName: 'Pack' },
      ],
    })

  it('offers its commands and search entries', async () => {
    const router = routerWith('/pack-tools', '/stray')
    contributionsState.document = contributed()
    const ids = buildPaletteCommands(router, {}, (k) => k).map((c) => c.id)
    expect(ids).toContain('pack.own')
    expect(ids).not.toContain('pack.stray')
    const source = createExtensionsSource(router, (k) => k)
    expect(source.enabled()).toBe(true)
    expect((await source.search('gizmo', { fuzzy: false }))?.items.map((i) => i.key)).toEqual(['extensions:p:own'])
  })

  it('drops them while the page does not serve the route', async () => {
    contributionsState.document = contributed()
    const router = routerWith()
    expect(buildPaletteCommands(router, {}, (k) => k).map((c) => c.id)).not.toContain('pack.own')
    expect(createExtensionsSource(router, (k) => k).enabled()).toBe(false)
  })
})

describe('command list', () => {
  it('offers only the commands whose page or action exists in this build, then the contributed ones', () => {
    contributionsState.document = normalizeContributions({
      commands: [
        { id: 'pack.go', labelKey: 'pack.go', route: '/settings' },
        { id: 'pack.none', labelKey: 'pack.none', route: '' },
      ],
    })
    const commands = buildPaletteCommands(routerWith('/settings'), { refreshHealth: () => {} }, (k) => k)
    // The vault lock needs no page: it is always offered.
    expect(commands.map((c) => c.id)).toEqual(['nav.open-navigator', 'view.settings', 'action.refresh-health', 'action.lock-vault-window', 'pack.go'])
    expect(commands[3]).toMatchObject({
      title: 'commands.lockVaultWindow',
      group: 'Actions',
      keywords: ['vault', 'secret', 'lock', 'knowledge', '密钥', '锁定', '解锁窗口'],
    })
    expect(commands[4]).toMatchObject({ group: 'View', keywords: ['pack.go', '/settings'] })
  })
})
