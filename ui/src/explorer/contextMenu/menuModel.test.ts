import { describe, expect, it } from 'vitest'
import { buildMenuItems, ideOffered, registeredApps, type MenuInput } from './menuModel'

const base = (over: Partial<MenuInput> = {}): MenuInput => ({
  entry: { path: '/home/u/docs', name: 'docs', kind: 'dir' },
  isFavorite: false,
  templates: [],
  workGroups: [],
  ides: [],
  terminals: [],
  nativeContextMenu: true,
  nativeOpenWithDialog: false,
  ...over,
})
const byId = (input: MenuInput) => Object.fromEntries(buildMenuItems(input).map((i) => [i.id, i]))

describe('context menu items', () => {
  it('lists a folder’s items in order, with the fallbacks for missing terminals and work groups', () => {
    const items = buildMenuItems(base())
    expect(items.map((i) => i.id)).toEqual([
      'openWith',
      'openInSecondPane',
      'openInTerminal',
      'toggleFavorite',
      'addToWorkGroup',
      'addAsSkill',
      'systemMenu',
      'newFolder',
      'newFile',
      'compressZip',
      'extractZip',
      'copyAsLink',
      'properties',
      'delete',
    ])
    const m = byId(base())
    expect(m.openInTerminal.children!.map((c) => [c.id, c.labelKey])).toEqual([['openInTerminal', 'contextMenu.openInTerminalDefault']])
    expect(m.addToWorkGroup.enabled).toBe(false)
    expect(m.addToWorkGroup.children).toEqual([expect.objectContaining({ id: 'addToWorkGroup:empty', enabled: false })])
    expect(m.delete).toMatchObject({ danger: true, separatorBefore: true })
    expect(byId(base({ nativeContextMenu: false })).systemMenu).toBeUndefined()
  })

  it.each([
    ['folder.zip', 'dir', false],
    ['data.ZIP.txt', 'file', false],
    ['DATA.ZIP', 'file', true],
  ])('extract for %s (%s) enabled: %s', (name, kind, enabled) => {
    expect(byId(base({ entry: { path: `/x/${name}`, name, kind } })).extractZip.enabled).toBe(enabled)
  })

  it('offers IDEs by kind and extension, terminals with their elevated twin, templates as a submenu', () => {
    const any = { id: 'a', name: 'A', available: true, fileExtensions: ['*'] }
    const none = { id: 'b', name: 'B', available: true, fileExtensions: [] }
    const py = { id: 'c', name: 'C', available: true, fileExtensions: ['PY'] }
    const file = { path: '/x/s.py', name: 's.py', kind: 'file' }
    const folder = { path: '/x/d', name: 'd', kind: 'dir' }
    expect([any, none, py].map((a) => ideOffered(a, file))).toEqual([true, true, true])
    expect([any, none, py].map((a) => ideOffered(a, folder))).toEqual([false, true, false])
    expect(ideOffered({ ...none, enabled: false }, file)).toBe(false)
    expect(ideOffered({ ...none, foldersOnly: true }, file)).toBe(false)

    const m = byId(
      base({
        entry: file,
        ides: [any],
        terminals: [
          { id: 'xterm', name: 'XTerm', available: true, supportsElevation: false },
          { id: 'kitty', name: 'kitty', available: true, supportsElevation: true },
          { id: 'gone', name: 'Gone', available: false, supportsElevation: true },
        ],
        templates: [{ extension: 'md', label: 'Markdown', defaultName: 'New.md' }],
      }),
    )
    expect(m.openWith.children!.map((c) => [c.id, !!c.separatorBefore])).toEqual([
      ['openWithSystemDefault', false],
      ['openWithIde:a', true],
    ])
    expect(m.openInTerminal.children!.map((c) => c.id)).toEqual(['terminal:xterm', 'terminal:kitty', 'terminal:kitty:admin'])
    expect(m.newFile.children!.map((c) => c.id)).toEqual(['newFileTemplate:md', 'newFileCustom'])
    expect(m.openInSecondPane).toBeUndefined()
  })

  it('lists the registered applications of a file after its default app, never for a folder', () => {
    const desktop = [
      { id: 1, name: 'Open', verb: 'open', children: null },
      {
        id: 0,
        name: 'Open With',
        verb: null,
        children: [
          { id: 2, name: 'Text Editor', verb: 'editor.desktop', children: null },
          { id: 3, name: 'Viewer', verb: 'viewer.desktop', children: null },
        ],
      },
    ]
    const apps = registeredApps(desktop)
    expect(apps).toEqual([
      { id: 'editor.desktop', name: 'Text Editor' },
      { id: 'viewer.desktop', name: 'Viewer' },
    ])
    expect(registeredApps(null)).toEqual([])
    const file = { path: '/x/n.txt', name: 'n.txt', kind: 'file' }
    const m = byId(base({ entry: file, apps, nativeOpenWithDialog: true }))
    expect(m.openWith.children!.map((c) => [c.id, c.rawLabel ?? null, !!c.separatorBefore])).toEqual([
      ['openWithSystemDefault', null, false],
      ['openWithApp:editor.desktop', 'Text Editor', true],
      ['openWithApp:viewer.desktop', 'Viewer', false],
      ['openWithNative', null, true],
    ])
    expect(byId(base({ apps })).openWith.children!.some((c) => c.id.startsWith('openWithApp:'))).toBe(false)
  })
})
