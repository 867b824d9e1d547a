import { afterEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../../ipc/client'
import type { OpenToolEntry } from '../../ipc/openWith'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { fallbackCapabilities } from '../../platform/platformCapabilities'
import { applyCategoryOverrides, categoryExtensions, parseCategoryOverrides, parseExtensionList, setCategoryOverride } from './fileTypes'
import {
  OPEN_TOOL_CUSTOM_KEY,
  OPEN_TOOL_ORDER_KEY,
  listOpenTools,
  nextCustomToolId,
  parseCustomOpenTools,
  parseToolExtensions,
  projectCapableOpenTools,
  reorderIds,
  visibleTools,
  type CustomOpenTool,
} from './openTools'
import { PALETTE_SOURCES, SCOPES_KEY, activePaletteScopes, readPaletteScopes, togglePaletteScopeStored } from './paletteDefaults'
import { savedString, sectionFromPath, settingIconName, shownString, tierGroups, type SettingDefinition } from './settingsModel'

afterEach(() => localStorage.clear())

describe('file-type lists', () => {
  it('parses a typed list and keeps the stored mapping minimal', () => {
    expect(parseExtensionList('.PNG; jpg, png')).toEqual(['png', 'jpg'])
    let stored = setCategoryOverride('', 'image', parseExtensionList('.PNG; jpg, png'))
    expect(stored).toBe('{"image":["png","jpg"]}')
    stored = setCategoryOverride(stored, 'code', ['ts'])
    stored = setCategoryOverride(stored, 'image', ['gif'])
    // A category overridden before keeps its place; a new one comes last.
    expect(stored).toBe('{"image":["gif"],"code":["ts"]}')
    stored = setCategoryOverride(stored, 'image', null)
    expect(stored).toBe('{"code":["ts"]}')
    expect(setCategoryOverride(stored, 'code', [])).toBe('')
  })

  it.each([
    ['', {}],
    ['not json', {}],
    ['["png"]', {}],
    ['{"image":["PNG", 3, ".jpg"],"video":[],"bogus":["x"],"code":"ts"}', { image: ['png', 'jpg'] }],
    [{ audio: ['mp3 wav'] }, { audio: ['mp3', 'wav'] }],
  ])('reads the stored value %j', (value, expected) => {
    expect(parseCategoryOverrides(value)).toEqual(expected)
  })

  it('applies overrides and restores the built-in lists', () => {
    applyCategoryOverrides({ 'core.typeCategoryExtensions': '{"code":["ts"]}' })
    expect(categoryExtensions('code')).toEqual(['ts'])
    applyCategoryOverrides({ 'core.typeCategoryExtensions': '' })
    expect(categoryExtensions('code')).toContain('vue')
    expect(categoryExtensions('image').slice(0, 3)).toEqual(['png', 'jpg', 'jpeg'])
  })
})

const tool = (id: string): CustomOpenTool => ({
  id,
  name: id,
  path: '',
  enabled: true,
  supportsProject: false,
  projectOpenMode: 'workspace',
  foldersOnly: false,
  projectArgs: [],
  fileExtensions: [],
})

describe('custom open tools', () => {
  it.each([
    [[], 'custom:tool-1'],
    [[tool('custom:tool-1'), tool('custom:tool-3')], 'custom:tool-2'],
    [[tool('custom:tool-2'), tool('custom:tool-01'), tool('custom:x')], 'custom:tool-1'],
  ])('%j gives %s', (tools, expected) => {
    expect(nextCustomToolId(tools)).toBe(expected)
  })

  it('reads the stored list and splits tool extensions', () => {
    expect(parseCustomOpenTools('[{"id":"custom:tool-1"}]')).toEqual([{ id: 'custom:tool-1' }])
    for (const bad of ['', '   ', '{}', 'nope', 5, null]) expect(parseCustomOpenTools(bad)).toEqual([])
    expect(parseToolExtensions('*.TXT\uFF0Cmd .log')).toEqual(['txt', 'md', 'log'])
    expect(parseToolExtensions('md, md')).toEqual(['md', 'md'])
  })
})

const entry = (id: string, available: boolean, builtin = true): OpenToolEntry => ({
  id,
  name: `Tool ${id}`,
  enabled: true,
  available,
  resolvedPath: null,
  resolution: available ? 'auto' : 'none',
  configuredPath: '',
  builtin,
  supportsProject: false,
  projectOpenMode: 'workspace',
  foldersOnly: false,
  projectArgs: [],
  fileExtensions: [],
})

describe('open-tool list', () => {
  it('collapses unavailable built-ins to four unless searching or expanded', () => {
    const tools = [entry('a', true), ...Array.from({ length: 10 }, (_, i) => entry(`u${i}`, false)), entry('custom:tool-1', false, false)]
    const collapsed = visibleTools(tools, '', false)
    expect(collapsed.rows.map((t) => t.id)).toEqual(['a', 'u0', 'u1', 'u2', 'u3', 'custom:tool-1'])
    expect(collapsed.hidden).toBe(6)
    expect(visibleTools(tools, ' TOOL U ', false).rows).toHaveLength(10)
    expect(visibleTools(tools, '', true).rows).toHaveLength(12)
  })

  it('offers for projects only the tools that are found, switched on and take a project', async () => {
    const tools = [
      { ...entry('vscode', true), supportsProject: true },
      { ...entry('cursor', false), supportsProject: true },
      { ...entry('vlc', true), supportsProject: false },
      { ...entry('trae', true), supportsProject: true, enabled: false },
    ]
    expect(projectCapableOpenTools(tools).map((t) => t.id)).toEqual(['vscode'])
    setTransportForTests(fakeTransport({ ide_list_apps: () => ok(tools) }).transport)
    const listed = await listOpenTools()
    expect(listed.ok && listed.value.map((t) => t.id)).toEqual(['vscode', 'cursor', 'vlc', 'trae'])
    setTransportForTests(fakeTransport({ ide_list_apps: () => ok({}) }).transport)
    expect((await listOpenTools()).ok).toBe(false)
    setTransportForTests(null)
    expect([OPEN_TOOL_CUSTOM_KEY, OPEN_TOOL_ORDER_KEY]).toEqual(['core.openTool.custom', 'core.openTool.order'])
  })

  it.each([
    ['c', 'a', ['c', 'a', 'b', 'd']],
    ['a', 'c', ['b', 'c', 'a', 'd']],
    ['a', 'a', null],
    ['x', 'a', null],
  ])('dropping %s onto %s', (dragged, target, expected) => {
    expect(reorderIds(['a', 'b', 'c', 'd'], dragged, target)).toEqual(expected)
  })
})

describe('palette scopes', () => {
  it('unticking down to nothing comes back to all sources and drops the key', () => {
    for (const id of PALETTE_SOURCES.slice(1)) togglePaletteScopeStored(id)
    expect(readPaletteScopes()).toEqual(['commands'])
    expect(togglePaletteScopeStored('commands')).toEqual([...PALETTE_SOURCES])
    expect(localStorage.getItem(SCOPES_KEY)).toBeNull()
  })

  it('ticking sources back until all are active drops the key', () => {
    togglePaletteScopeStored('files')
    togglePaletteScopeStored('tools')
    expect(readPaletteScopes()).toEqual(['commands', 'projects', 'workgroups', 'bookmarks', 'knowledge', 'extensions'])
    togglePaletteScopeStored('tools')
    expect(localStorage.getItem(SCOPES_KEY)).not.toBeNull()
    togglePaletteScopeStored('files')
    expect(localStorage.getItem(SCOPES_KEY)).toBeNull()
  })

  it('ignores unknown or repeated stored ids', () => {
    localStorage.setItem(SCOPES_KEY, '["files","bogus","files"]')
    expect(activePaletteScopes()).toEqual(['files'])
    localStorage.setItem(SCOPES_KEY, '["bogus"]')
    expect(activePaletteScopes()).toEqual([...PALETTE_SOURCES])
  })
})

const def = (key: string, tier: string, extra: Partial<SettingDefinition> = {}): SettingDefinition => ({
  key,
  tier,
  title: key,
  description: '',
  valueKind: 'boolean',
  default: false,
  ...extra,
})

describe('settings form', () => {
  it('groups the shown keys of a tier and leaves out the others', () => {
    const schema = {
      version: 21,
      tiers: ['core', 'power', 'experimental'],
      definitions: [
        def('core.zeta', 'core'),
        def('core.theme', 'core', { valueKind: 'enum' }),
        def('core.projectsRoot', 'core', { valueKind: 'string' }),
        def('core.launchAtStartup', 'core'),
        def('core.openTool.vscode.enabled', 'core'),
        def('core.navigatorSortColumn', 'core'),
        def('core.hiddenByHost', 'core', { hidden: true }),
        def('core.everythingPreferred', 'power'),
        def('pack.limit', 'power', { valueKind: 'number' }),
      ],
    }
    const linux = { ...fallbackCapabilities(), os: 'linux', nativeAutostart: false, globalSearchEngine: 'spotlight' }
    const shape = (caps: typeof linux, tier: 'core' | 'power') => tierGroups(schema, tier, caps).map((g) => [g.id, g.definitions.map((d) => d.key)])
    expect(shape(linux, 'core')).toEqual([
      ['appearance', ['core.theme']],
      ['projects', ['core.projectsRoot']],
      ['other', ['core.zeta']],
    ])
    expect(shape({ ...linux, nativeAutostart: true }, 'core')[1]).toEqual(['startup', ['core.launchAtStartup']])
    expect(shape(linux, 'power')).toEqual([['other', ['pack.limit']]])
    expect(tierGroups(schema, 'search', linux)).toEqual([])
  })

  it.each([
    ['/settings/favorites', 'core', 'power'],
    ['/settings/discovery', 'core', 'search'],
    ['/settings', 'search', 'core'],
    ['/settings', 'experimental', 'experimental'],
    ['/settings', 'fileTypes', 'core'],
    ['/settings/file-types', 'core', 'fileTypes'],
    ['/settings/open-tools', 'power', 'openTools'],
  ] as const)('%s from %s shows %s', (path, current, expected) => {
    expect(sectionFromPath(path, current)).toBe(expected)
  })

  it.each([
    ['core.language', 'globe'],
    ['core.theme', 'color'],
    ['core.defaultLocation', 'home'],
    ['core.showHidden', 'eye'],
    ['core.listDensity', 'density'],
    ['core.openTool.cursor.path', 'puzzle'],
    ['core.openTool.vscode.enabled', 'puzzle'],
    ['core.openTool.qoder.path', 'puzzle'],
    ['core.openTool.custom', 'settings'],
    ['core.openTool.order', 'settings'],
    ['core.openTool.zed.path', 'settings'],
    ['power.confirmBeforeDelete', 'shield'],
    ['power.shortcutGuideEnabled', 'commands'],
    ['experimental.debugStatusInTitlebar', 'bug'],
    ['core.navigatorGroupBy', 'settings'],
  ])('the row of %s shows the %s icon', (key, icon) => {
    expect(settingIconName(key)).toBe(icon)
  })

  it('keeps a default-able key implicit when its default is typed back', () => {
    const defaults = { 'core.newFolderDefaultName': 'New folder' }
    expect(shownString('core.newFolderDefaultName', '', defaults)).toBe('New folder')
    expect(savedString('core.newFolderDefaultName', '  New folder ', defaults)).toBe('')
    expect(savedString('core.newFolderDefaultName', ' Work ', defaults)).toBe(' Work ')
    expect(savedString('core.projectsRoot', '', {})).toBe('')
    expect(shownString('core.theme', null, defaults)).toBe('')
  })
})
