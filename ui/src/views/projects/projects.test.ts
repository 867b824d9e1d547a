import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { toasts } from '../../components/hosts/toasts'
import { resetTabsForTests } from '../../explorer/tabs'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import type { Workspace, WorkspaceList } from '../../ipc/projects'
import type { WorkGroup } from '../../ipc/workGroups'
import { fakeTransport, ok, type Handler } from '../../testing/fakeTransport'
import ProjectsView from './ProjectsView.vue'
import { bindableWorkGroups, chooseSelection, pathsToSync, projectItems, type ProjectItem } from './projectsModel'

afterEach(() => {
  setTransportForTests(null)
  resetTabsForTests()
  toasts.splice(0)
  document.body.innerHTML = ''
})

const ws = (slug: string, name: string, bound?: string): Workspace => ({
  project: { schemaVersion: 1, slug, displayName: name, description: '', boundWorkGroupId: bound, createdAt: '1', updatedAt: '1' },
  path: `/p/${slug}`,
})
const group = (id: string, over: Partial<WorkGroup> = {}): WorkGroup => ({
  id,
  name: id.toUpperCase(),
  isDefault: false,
  memberPaths: [],
  openState: null,
  ...over,
})

describe('projects model', () => {
  const items = projectItems({ projectsRoot: '/p', workspaces: [ws('a', 'A'), ws('b', 'B')], activeSlug: 'b' })
  it.each([
    ['a', 'b', 'a'],
    ['gone', 'b', 'b'],
    ['gone', 'gone-too', 'a'],
    [null, null, 'a'],
  ])('candidate %j with active %j selects %j', (candidate, active, chosen) => {
    expect(chooseSelection(candidate, items, active)).toBe(chosen)
  })

  it('selects nothing in an empty list and keeps loaded details across a rebuild', () => {
    expect(chooseSelection('a', [], 'a')).toBeNull()
    const loaded: ProjectItem[] = items.map((p) =>
      p.id === 'a' ? { ...p, context: 'ctx', workspaceLinks: [{ id: 'm', label: 'm', path: '/m', kind: 'folder', addedAt: 0 }] } : p,
    )
    const rebuilt = projectItems({ projectsRoot: '/p', workspaces: [ws('b', 'B'), ws('a', 'A2')], activeSlug: null }, loaded)
    expect(rebuilt.map((p) => [p.id, p.name, p.context, p.workspaceLinks.length])).toEqual([
      ['b', 'B', '', 0],
      ['a', 'A2', 'ctx', 1],
    ])
  })

  it('syncs only new, non-blank, unrepeated member paths', () => {
    const links = [{ id: 'x', label: 'x', path: '/w/x', kind: 'folder' as const, addedAt: 0 }]
    expect(pathsToSync(['/w/x/', '  ', '/w/y', '/w/y/', '/w/z'], links)).toEqual(['/w/y', '/w/z'])
    expect(pathsToSync(['/w/x'], links)).toEqual([])
  })

  it('never offers the default work group for binding', () => {
    const groups = [group('default-work-group'), group('d2', { isDefault: true }), group('g1')]
    expect(bindableWorkGroups(groups).map((g) => g.id)).toEqual(['g1'])
  })
})

function mountView(list: WorkspaceList, groups: WorkGroup[], over: Record<string, Handler> = {}) {
  const fake = fakeTransport({
    projects_workspace_list: () => ok(list),
    work_groups_get: () => ok({ workGroups: groups, activeWorkGroupId: 'default-work-group', pinnedTab: null }),
    projects_workspace_member_list: (a) =>
      ok((a as { slug: string }).slug === 'a' ? [{ name: 'x', junctionPath: '/p/a/x', targetPath: '/w/x', openPath: '/w/x' }] : []),
    projects_workspace_context_get: () => ok(''),
    ide_list_apps: () => ok([]),
    projects_workspace_create: () => ok(ws('new', 'Project')),
    projects_workspace_activate: (a) =>
      ok({ workspace: ws('new', 'Project'), index: { activeProject: { slug: (a as { slug: string }).slug } }, silentSwitch: null }),
    projects_workspace_rename: () => ok({ workspace: ws('a', 'A'), index: {} }),
    ...over,
  })
  setTransportForTests(fake.transport)
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', name: 'projects', component: { template: '<div/>' } }] })
  const view = mount(ProjectsView, { global: { plugins: [i18n, router] }, attachTo: document.body })
  return { view, fake }
}

describe('ProjectsView', () => {
  const LIST: WorkspaceList = { projectsRoot: '/p', workspaces: [ws('a', 'Alpha', 'g1'), ws('b', 'Beta')], activeSlug: 'a' }
  const GROUPS = [group('default-work-group', { isDefault: true }), group('g1', { memberPaths: ['/w/x/'] })]

  it('counts the members of every project, selected or not, also after one is created', async () => {
    const members: Record<string, number> = { a: 1, b: 2, new: 0 }
    let listed = LIST
    const { view } = mountView(LIST, GROUPS, {
      projects_workspace_list: () => ok(listed),
      projects_workspace_member_list: (a) => {
        const slug = (a as { slug: string }).slug
        return ok(
          Array.from({ length: members[slug] ?? 0 }, (_, i) => ({
            name: `m${i}`,
            junctionPath: `/p/${slug}/m${i}`,
            targetPath: `/w/${i}`,
            openPath: `/w/${i}`,
          })),
        )
      },
    })
    await flushPromises()
    const summaries = () => view.findAll('[data-list-item-id] .qfd-ld__meta').map((m) => m.text())
    expect(summaries()).toEqual(['1 member · Work Group linked', '2 members'])
    listed = { ...LIST, workspaces: [...LIST.workspaces, ws('new', 'Project')] }
    await view.find('[data-projects-create]').trigger('submit')
    await flushPromises()
    expect(summaries()).toEqual(['1 member · Work Group linked', '2 members', '0 members'])
    view.unmount()
  })

  // What the user typed while a request was out stays: a name or path for the next one; the unsaved context
  // of the project shown stays, typed before or while the page is read again after a binding.
  it.each([
    ['the name of a new project', 'projects_workspace_create', ok(ws('new', 'Project')), '[data-projects-create] input', '[data-projects-create]', ''],
    ['the path of a new member', 'projects_workspace_member_add', ok(null), '[data-projects-add-member] input', '[data-projects-add-member]', ''],
    ['the context', 'projects_workspace_bind_work_group', ok(null), '[data-projects-context]', '[data-projects-bind]', 'sent'],
  ])('keeps %s typed while the request was out', async (_, command, answer, field, trigger, shownAfter) => {
    const out: (() => void)[] = []
    const { view } = mountView(LIST, GROUPS, {
      projects_workspace_context_get: () => ok('stored context'),
      [command]: () => new Promise((resolve) => out.push(() => resolve(answer))),
    })
    await flushPromises()
    const input = view.find(field)
    for (const typedMeanwhile of ['typed meanwhile', null]) {
      await input.setValue('sent')
      await view.find(trigger).trigger(trigger.endsWith('bind]') ? 'change' : 'submit')
      await flushPromises()
      if (typedMeanwhile) await input.setValue(typedMeanwhile)
      out.shift()!()
      await flushPromises()
      expect((input.element as HTMLInputElement).value).toBe(typedMeanwhile ?? shownAfter)
    }
    view.unmount()
  })

  it('offers no default group to create a project from', async () => {
    const { view } = mountView(LIST, GROUPS)
    await flushPromises()
    const fromGroup = view.findAll('[data-projects-from-group] option').map((o) => o.attributes('value'))
    expect(fromGroup).toEqual(['', 'g1'])
    expect(view.find('[data-projects-from-group] button').attributes('disabled')).toBeDefined()
    view.unmount()
  })

  it('creates a blank-named project as "Project" and selects it', async () => {
    const { view, fake } = mountView(LIST, GROUPS)
    await flushPromises()
    await view.find('[data-projects-create] input').setValue('   ')
    await view.find('[data-projects-create]').trigger('submit')
    await flushPromises()
    expect(fake.log.find((c) => c.cmd === 'projects_workspace_create')?.args).toEqual({
      displayName: 'Project',
      description: null,
      slug: null,
      workGroupId: null,
    })
    expect(fake.log.filter((c) => c.cmd === 'projects_workspace_activate').map((c) => (c.args as { slug: string }).slug)).toEqual(['new'])
    view.unmount()
  })

  it('syncs nothing when every group member is linked, and renames nothing for the same name or blanks', async () => {
    const { view, fake } = mountView(LIST, GROUPS)
    await flushPromises()
    await view.find('[data-projects-sync]').trigger('click')
    await flushPromises()
    expect(toasts.map((t) => t.message)).toContain('Project members are already up to date')
    expect(fake.calls).not.toContain('projects_workspace_member_add')
    for (const text of ['Alpha', '  ']) {
      await view.find('[data-projects-title]').trigger('dblclick')
      await view.find('[data-projects-title-rename]').setValue(text)
      await view.find('[data-projects-title-rename]').trigger('keydown', { key: 'Enter' })
      await flushPromises()
    }
    expect(fake.calls).not.toContain('projects_workspace_rename')
    view.unmount()
  })

  it('names a member folder that no longer exists and still links the others', async () => {
    const groups = [group('default-work-group', { isDefault: true }), group('g1', { memberPaths: ['/w/x/', '/w/gone', '/w/y'] })]
    const added: string[] = []
    const { view } = mountView(LIST, groups, {
      projects_workspace_member_add: (a) => {
        const target = (a as { targetPath: string }).targetPath
        if (target === '/w/gone') return { ok: false, error: 'PROJECT_MEMBER_TARGET_INVALID' }
        added.push(target)
        return ok({ name: 'y', junctionPath: '/p/a/y', targetPath: target, openPath: target })
      },
      projects_workspace_context_set: () => ok(null),
    })
    await flushPromises()
    await view.find('[data-projects-sync]').trigger('click')
    await flushPromises()
    expect(added).toEqual(['/w/y'])
    const text = 'Member folders that no longer exist were not linked into the project: “/w/gone”. Restore them or remove them from the Work Group.'
    expect(view.find('[data-projects-error]').text()).toBe(text)
    expect(toasts.map((t) => t.message)).toContain(text)
    expect(toasts.map((t) => t.message).join(' ')).not.toContain('PROJECT_MEMBER_TARGET_INVALID')
    // The line goes once the user goes on.
    await view.find('[data-projects-save-context]').trigger('click')
    await flushPromises()
    expect(view.find('[data-projects-error]').exists()).toBe(false)
    view.unmount()
  })

  it('shows a mapped error and keeps the page usable when a load fails', async () => {
    const { view } = mountView(LIST, GROUPS, { projects_workspace_member_list: () => ({ ok: false, error: 'PROJECT_WORKSPACE_NOT_FOUND: a' }) })
    await flushPromises()
    expect(view.find('[data-projects-error]').text()).toBe('This project no longer exists: its workspace folder was not found')
    expect(view.findAll('[data-list-item-id]')).toHaveLength(2)
    view.unmount()
  })

  it('says a failure it does not know in words and keeps the back end’s text under Details', async () => {
    const { view } = mountView(LIST, GROUPS, { projects_workspace_member_list: () => ({ ok: false, error: 'workspace index is busy' }) })
    await flushPromises()
    const error = view.find('[data-projects-error]')
    expect(error.text()).toContain(i18n.global.t('backend.projects.failed'))
    expect(error.find('[data-backend-details]').text()).toContain('workspace index is busy')
    view.unmount()
  })
})
