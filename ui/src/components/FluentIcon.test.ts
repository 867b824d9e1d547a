import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import FluentIcon, { ICON_NAMES, type IconName } from './FluentIcon.vue'

// The names of the icon set, as the chrome, panes, guide, palette and settings call them.
const SET = `back forward up view commands minimize maximize restore close folder folderOpen search cloud viewAll board
puzzle settings heart heartPulse document density eye shield bug home star pin dualPane add check chevronDown
chevronRight arrowUp arrowDown sort group drill tune save bookOpen terminal copy globe color list eyeOff flash cut
paste rename link refresh hardDrive usbDrive opticalDrive recycle desktop download picture musicNote video library
shortcut bookmark provider lock mic help filter code`.split(/\s+/)

const outline = (name: string) =>
  mount(FluentIcon, { props: { name: name as IconName } })
    .findAll('path')
    .map((p) => p.attributes('d'))
    .join(' ')

describe('FluentIcon', () => {
  it('draws every name of the set, and only those', () => {
    expect([...ICON_NAMES].sort()).toEqual([...SET].sort())
  })

  it('draws each name with its own outline, not the folder', () => {
    const folder = outline('folder')
    const drawn = new Map<string, string>()
    for (const name of SET) {
      const d = outline(name)
      expect(d, name).not.toBe('')
      if (name !== 'folder') expect(d, name).not.toBe(folder)
      drawn.set(name, d)
    }
    // Aliases of the set (up and arrowUp) may share a shape; no other two do.
    const shared = SET.filter((n) => SET.some((m) => m !== n && drawn.get(m) === drawn.get(n)))
    expect(shared.sort()).toEqual(['arrowUp', 'up'])
  })
})
