import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { toasts } from '../../components/hosts/toasts'
import { resetTabsForTests, tabsState } from '../../explorer/tabs'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import type { UserWorkGroups, WorkGroup } from '../../ipc/workGroups'
import { fakeTransport, ok, type Handler } from '../../testing/fakeTransport'
import { menuBelowButton } from '../../utils/menuPlacement'
import WorkGroupsView from './WorkGroupsView.vue'
import { isMemberPath, memberKey, memberKeySet } from './workGroupsModel'

afterEach(() => {
  setTransportForTests(null)
  resetTabsForTests()
  toasts.splice(0)
  document.body.innerHTML = ''
})

describe('member keys', () => {
  it.each([
    ['C:\\Work\\Alpha', 'c:\\work\\alpha\\', true],
    ['C:\\Work\\Alpha', 'c:/work/alpha', true],
    ['  C:\\Work\\Alpha  ', 'C:\\Work\\Alpha', true],
    ['D:\\', 'd:\\', true],
    ['D:\\', 'D:\\Data', false],
    ['/home/u/alpha', '/home/u/alpha/', true],
    ['/home/u/alpha', '/home/u/Alpha', false],
    ['/', '/', true],
    ['/home/u/alpha', '', false],
  ])('member %j matches %j: %s', (member, path, same) => {
    expect(isMemberPath(memberKeySet(group({ memberPaths: [member] })), path)).toBe(same)
  })

  it('keeps the backslash of a drive root and a lone slash', () => {
    expect(memberKey('D:\\')).toBe('d:\\')
    expect(memberKey('/')).toBe('/')
    expect(memberKey('   ')).toBe('')
  })
})

describe('menu placement', () => {
  it.each([
    [{ right: 600, bottom: 40 }, 1200, { left: 440, top: 44, width: 160 }],
    [{ right: 100, bottom: 40 }, 1200, { left: 8, top: 44, width: 160 }],
    [{ right: 1199, bottom: 40 }, 1200, { left: 1032, top: 44, width: 160 }],
    [{ right: 145, bottom: 10 }, 200, { left: 8, top: 14, width: 140 }],
  ])('a button at %j in a window %d px wide opens %j', (button, width, placed) => {
    expect(menuBelowButton(button, width)).toEqual(placed)
  })
})

function group(over: Partial<WorkGroup>): WorkGroup {
  return { id: 'g1', name: 'Group', isDefault: false, memberPaths: [], openState: null, ...over }
}

const DOC: UserWorkGroups = {
  workGroups: [
    group({ id: 'default-work-group', name: 'stored default name', isDefault: true }),
    group({ id: 'g1', name: 'Thesis', memberPaths: ['C:\\Work\\Alpha'] }),
  ],
  activeWorkGroupId: 'default-work-group',
  pinnedTab: null,
}

function mountView(doc: UserWorkGroups, over: Record<string, Handler> = {}) {
  const fake = fakeTransport({
    work_groups_get: () => ok(doc),
    work_groups_create: () => ok({ document: doc, openStateToRestore: null, requireSavePrompt: false, relativeMemberPathsToOpen: [], notice: null }),
    work_groups_rename: () => ok(doc),
    ...over,
  })
  setTransportForTests(fake.transport)
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div/>' } }] })
  const view = mount(WorkGroupsView, { global: { plugins: [i18n, router] }, attachTo: document.body })
  return { view, fake }
}

describe('WorkGroupsView', () => {
  it('names the default group from the catalog, offers it only a copy and no promotion', async () => {
    const { view, fake } = mountView(DOC)
    await flushPromises()
    expect(view.find('[data-list-item-id="default-work-group"] .qfd-ld__name').text()).toBe('Default')
    expect(view.find('[data-wg-title]').text()).toBe('Default')
    expect(view.find('[data-wg-promote]').exists()).toBe(false)
    await view.find('[data-list-item-id="default-work-group"] [data-wg-list-more]').trigger('click')
    expect([...document.querySelectorAll('[data-wg-menu] button')].map((b) => b.textContent?.trim())).toEqual(['Copy Work Group'])
    // Clicking the active group sends nothing; a blank create sends a null name.
    await view.find('[data-list-item-id="default-work-group"]').trigger('click')
    await view.find('[data-wg-create] input').setValue('   ')
    await view.find('[data-wg-create]').trigger('submit')
    await flushPromises()
    expect(fake.calls).not.toContain('work_groups_silent_switch')
    expect(fake.log.find((c) => c.cmd === 'work_groups_create')?.args).toMatchObject({ name: null })
    view.unmount()
  })

  it('disables adding a tab that already is a member, up to case and a trailing backslash', async () => {
    const doc = { ...DOC, activeWorkGroupId: 'g1' }
    tabsState.openState = {
      tabGroups: [
        [{ id: 't1', name: 'alpha', path: 'c:\\work\\alpha\\', type: 'directory' }],
        [{ id: 't2', name: 'beta', path: 'C:\\Work\\Beta', type: 'directory' }],
        [{ id: 't3', name: 'Guide', path: 'qfd://guide', type: 'guide' }],
      ],
      currentTabGroupIndex: 0,
      currentTabIndex: 0,
    }
    const { view } = mountView(doc)
    await flushPromises()
    const buttons = view.findAll('[data-wg-add-tab]')
    expect(buttons).toHaveLength(2)
    expect(buttons.map((b) => [b.attributes('disabled') !== undefined, b.attributes('title')])).toEqual([
      [true, 'Already a member'],
      [false, 'Add to members'],
    ])
    view.unmount()
  })

  it('sends no rename for the same name or blanks, and one for a new name', async () => {
    const { view, fake } = mountView({ ...DOC, activeWorkGroupId: 'g1' })
    await flushPromises()
    for (const text of ['Thesis', '   ', ' Thesis 2 ']) {
      await view.find('[data-wg-title]').trigger('dblclick')
      await view.find('[data-wg-title-rename]').setValue(text)
      await view.find('[data-wg-title-rename]').trigger('keydown', { key: 'Enter' })
      await flushPromises()
    }
    expect(fake.log.filter((c) => c.cmd === 'work_groups_rename').map((c) => c.args)).toEqual([{ workGroupId: 'g1', name: 'Thesis 2' }])
    view.unmount()
  })

  it('puts the previous group back when the switch asks for a save prompt', async () => {
    const { view, fake } = mountView(DOC, {
      work_groups_silent_switch: () =>
        ok({ document: { ...DOC, activeWorkGroupId: 'g1' }, openStateToRestore: null, requireSavePrompt: true, relativeMemberPathsToOpen: [], notice: null }),
    })
    await flushPromises()
    await view.find('[data-list-item-id="g1"]').trigger('click')
    await flushPromises()
    expect(fake.calls).toContain('work_groups_silent_switch')
    expect(tabsState.activeWorkGroupId).toBe('default-work-group')
    expect(view.find('[data-list-item-id="default-work-group"]').classes()).toContain('active')
    expect(toasts.map((t) => t.message)).toContain('Unexpected save prompt on silent switch')
    view.unmount()
  })

  it('says a failed add once, as a notice, and leaves no error line behind', async () => {
    const { view } = mountView({ ...DOC, activeWorkGroupId: 'g1' }, { work_groups_add_member: () => ({ ok: false, error: 'Member not found: /gone' }) })
    await flushPromises()
    await view.find('[data-wg-add-member] input').setValue('/gone')
    await view.find('[data-wg-add-member]').trigger('submit')
    await flushPromises()
    expect(toasts.map((t) => t.message)).toEqual(['/gone does not exist.'])
    expect(view.find('[data-wg-error]').exists()).toBe(false)
    expect(view.text()).not.toContain('Member not found')
    view.unmount()
  })

  // The field of a form that makes something: emptied by the answer, unless the user typed into it while
  // the request was out (a name or path for the next one).
  it.each([
    ['the name of a new group', '[data-wg-create]', 'work_groups_create', 'Thesis 2', 'Thesis 3'],
    ['the path of a new member', '[data-wg-add-member]', 'work_groups_add_member', '/w/one', '/w/two'],
  ])('keeps %s typed while the request was out', async (_, form, command, sent, typed) => {
    const doc = { ...DOC, activeWorkGroupId: 'g1' }
    const answers =
      command === 'work_groups_create'
        ? ok({ document: doc, openStateToRestore: null, requireSavePrompt: false, relativeMemberPathsToOpen: [], notice: null })
        : ok([doc, null, null])
    const out: (() => void)[] = []
    const { view } = mountView(doc, { [command]: () => new Promise((resolve) => out.push(() => resolve(answers))) })
    await flushPromises()
    const input = view.find(`${form} input`)
    for (const typedMeanwhile of [typed, null]) {
      await input.setValue(sent)
      await view.find(form).trigger('submit')
      await flushPromises()
      if (typedMeanwhile) await input.setValue(typedMeanwhile)
      out.shift()!()
      await flushPromises()
      expect((input.element as HTMLInputElement).value).toBe(typedMeanwhile ?? '')
    }
    view.unmount()
  })

  it('starts renaming a group just made from the open tabs', async () => {
    tabsState.pendingRename = 'g1'
    const { view } = mountView({ ...DOC, activeWorkGroupId: 'g1' })
    await flushPromises()
    const input = view.find('[data-wg-title-rename]')
    expect((input.element as HTMLInputElement).value).toBe('Thesis')
    expect(document.activeElement).toBe(input.element)
    expect(tabsState.pendingRename).toBe('')
    view.unmount()
  })
})
