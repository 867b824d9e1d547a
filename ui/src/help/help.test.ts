import { mount, flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '../i18n'
import GuidedTour from './GuidedTour.vue'
import HelpCenter from './HelpCenter.vue'
import HintBubble from './HintBubble.vue'
import { renderArticle } from './articleHtml'
import { HELP_PROGRESS_KEY, helpProgress, isHintSeen, markHintSeen, markTourDone, resetHelpProgress, resetHelpProgressForTests } from './progress'
import { HELP_ENTRIES, helpEntriesFor, helpTour, loadArticle } from './registry'
import { bubblePlacement, highlightFrame } from './tourLayout'
import { activeTour, endTour, startTour, startTourWhenReady } from './tours'
import { setTransportForTests } from '../ipc/client'
import { fakeTransport, ok } from '../testing/fakeTransport'

function memoryStorage(initial: Record<string, string> = {}) {
  const store = new Map(Object.entries(initial))
  return {
    store,
    getItem: (k: string) => store.get(k) ?? null,
    setItem: (k: string, v: string) => void store.set(k, v),
    removeItem: (k: string) => void store.delete(k),
  }
}

// An element with a box, as the layout engine would give it.
function anchorEl(id: string, rect = { left: 100, top: 100, width: 80, height: 30 }): HTMLElement {
  const el = document.createElement('button')
  el.setAttribute('data-tour-id', id)
  el.getBoundingClientRect = () => ({ ...rect, right: rect.left + rect.width, bottom: rect.top + rect.height, x: rect.left, y: rect.top, toJSON: () => ({}) })
  document.body.appendChild(el)
  return el
}

beforeEach(() => resetHelpProgressForTests(memoryStorage()))
afterEach(() => {
  endTour()
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('help progress', () => {
  it.each([
    ['missing', null, { seen: [], done: [] }],
    ['seen as text', '{"seen":"navigator","done":["quickstart",3]}', { seen: [], done: ['quickstart'] }],
    ['not an object', '[1,2]', { seen: [], done: [] }],
  ])('reads a %s record', (_what, raw, expected) => {
    resetHelpProgressForTests(memoryStorage(raw === null ? {} : { [HELP_PROGRESS_KEY]: raw }))
    expect(helpProgress()).toEqual(expected)
  })

  it('writes every change whole and forgets it all on reset', () => {
    const storage = memoryStorage()
    resetHelpProgressForTests(storage)
    markHintSeen('navigator')
    markTourDone('quickstart')
    markHintSeen('navigator')
    expect(JSON.parse(storage.store.get(HELP_PROGRESS_KEY)!)).toEqual({ seen: ['navigator'], done: ['quickstart'] })
    resetHelpProgress()
    expect(storage.store.has(HELP_PROGRESS_KEY)).toBe(false)
    expect(isHintSeen('navigator')).toBe(false)
  })

  it('keeps progress in memory only once the storage has failed', () => {
    const storage = memoryStorage({ [HELP_PROGRESS_KEY]: 'not json' })
    resetHelpProgressForTests(storage)
    markHintSeen('search')
    expect(isHintSeen('search')).toBe(true)
    resetHelpProgress()
    expect(storage.store.get(HELP_PROGRESS_KEY)).toBe('not json')

    const full = {
      ...memoryStorage(),
      setItem: () => {
        throw new Error('quota')
      },
    }
    const removeItem = vi.spyOn(full, 'removeItem')
    resetHelpProgressForTests(full)
    markHintSeen('a')
    markHintSeen('b')
    resetHelpProgress()
    expect(removeItem).not.toHaveBeenCalled()
  })
})

describe('help registry', () => {
  it('applies entries by route, and all of them on the help center', () => {
    const ids = (path: string) => helpEntriesFor(path, false).map((e) => e.id)
    expect(ids('/')).toEqual(['navigator'])
    expect(ids('/navigator')).toEqual(['navigator', 'search'])
    expect(ids('/providers/x')).toEqual(['providers'])
    expect(ids('/projectsx')).toEqual([])
    expect(ids('/help')).toEqual(HELP_ENTRIES.map((e) => e.id))
  })

  it('has an article for every entry, rendered without scripts or styles', async () => {
    for (const e of HELP_ENTRIES) {
      expect((await loadArticle(e, 'zh-CN'))?.markdown).toMatch(/^# .+\n[\s\S]*## 它是什么[\s\S]*## 常见操作[\s\S]*> 小提示：/)
      expect((await loadArticle(e, 'en'))?.markdown).toMatch(/^# .+\n[\s\S]*## What it is[\s\S]*## Common tasks[\s\S]*> Tip: /)
    }
    const html = renderArticle('# T\n\n<img src=x onerror="alert(1)"><style>p{}</style><iframe></iframe>\n\n> tip')
    expect(html).toContain('<h1>T</h1>')
    expect(html).toContain('<blockquote>')
    expect(html).not.toMatch(/onerror|<style|<iframe/)
  })
})

describe('tour layout', () => {
  const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height, bottom: top + height })
  it.each([
    ['below when it fits', box(100, 100, 80, 30), 1280, 800, { left: 100, top: 144, width: 360 }],
    ['above when the anchor ends at 700 px of 800', box(100, 670, 80, 30), 1280, 800, { left: 100, top: 456, width: 360 }],
    ['above but not over the top', box(100, 100, 80, 30), 1280, 300, { left: 100, top: 12, width: 360 }],
    ['kept inside on the right', box(1200, 100, 40, 30), 1280, 800, { left: 908, top: 144, width: 360 }],
    ['centred without an anchor', null, 1000, 800, { left: 320, top: 80, width: 360 }],
  ])('places the bubble %s', (_what, b, w, h, expected) => {
    expect(bubblePlacement(b, w, h)).toEqual(expected)
  })

  it('frames the anchor 6 px wider, never past the top left corner', () => {
    expect(highlightFrame(box(2, 50, 100, 20))).toEqual({ left: 0, top: 44, width: 108, height: 32 })
  })
})

const tourI18n = { global: { plugins: [i18n] } }

describe('guided tour', () => {
  it('skips a missing anchor, records a finished tour and sends finish once', async () => {
    anchorEl('a')
    anchorEl('c')
    const steps = [
      { anchor: 'a', titleKey: 'tour.quickStart.browse.title', bodyKey: 'tour.quickStart.browse.body' },
      { anchor: 'b', titleKey: 'tour.search.input.title', bodyKey: 'tour.search.input.body', requireClick: true },
      { anchor: 'c', titleKey: 'tour.quickStart.search.title', bodyKey: 'tour.quickStart.search.body' },
    ]
    const w = mount(GuidedTour, { props: { steps, tourId: 'search' }, ...tourI18n, attachTo: document.body })
    expect(w.text()).toContain('Step 1 of 3')
    await w.find('.qfd-tour-primary').trigger('click')
    await flushPromises()
    await nextTick()
    expect(w.text()).toContain('Step 3 of 3')
    expect(w.find('.qfd-tour-primary').text()).toBe('Finish')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await nextTick()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(w.emitted('finish')).toHaveLength(1)
    expect(helpProgress().done).toEqual(['search'])
    w.unmount()
  })

  it('waits for a click on the anchor when the step asks for one; a replay records nothing', async () => {
    const help = anchorEl('tour-navigator-help')
    anchorEl('tour-navigator-list')
    const tour = helpTour('navigator')!
    const steps = [tour.steps[2], tour.steps[0]]
    const w = mount(GuidedTour, { props: { steps, tourId: tour.id, recordProgress: false }, ...tourI18n, attachTo: document.body })
    const primary = () => w.find('.qfd-tour-primary')
    expect(primary().text()).toBe('Click the highlighted item')
    expect(primary().attributes('disabled')).toBeDefined()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }))
    await nextTick()
    expect(w.text()).toContain('Step 1 of 2')
    await w.find('.qfd-tour-bubble').trigger('pointerdown')
    expect(w.text()).toContain('Step 1 of 2')
    help.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await nextTick()
    expect(w.text()).toContain('Step 2 of 2')
    await w.find('.qfd-tour-skip').trigger('click')
    expect(w.emitted('finish')).toHaveLength(1)
    expect(helpProgress().done).toEqual([])
    w.unmount()
  })

  it.each(['Enter', ' '])('takes %j on the highlighted item as its press, and nothing elsewhere', async (key) => {
    const help = anchorEl('tour-navigator-help')
    const other = anchorEl('tour-navigator-list')
    const tour = helpTour('navigator')!
    const w = mount(GuidedTour, {
      props: { steps: [tour.steps[2], tour.steps[0]], tourId: tour.id, recordProgress: false },
      ...tourI18n,
      attachTo: document.body,
    })
    other.focus()
    window.dispatchEvent(new KeyboardEvent('keydown', { key }))
    await nextTick()
    expect(w.text()).toContain('Step 1 of 2')
    help.focus()
    help.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
    await nextTick()
    expect(w.text()).toContain('Step 2 of 2')
    w.unmount()
  })

  it('moves on when any row that carries the anchor is pressed, not only the first', async () => {
    anchorEl('tour-projects-group')
    const second = anchorEl('tour-projects-group', { left: 100, top: 140, width: 80, height: 30 })
    const inner = document.createElement('span')
    second.appendChild(inner)
    anchorEl('tour-projects-rename')
    const tour = helpTour('projects')!
    const w = mount(GuidedTour, {
      props: { steps: [tour.steps[2], tour.steps[3]], tourId: tour.id, recordProgress: false },
      ...tourI18n,
      attachTo: document.body,
    })
    expect(w.text()).toContain('Step 1 of 2')
    inner.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await nextTick()
    expect(w.text()).toContain('Step 2 of 2')
    w.unmount()
  })

  it('waits for the anchor that the required press brings, and skips it only well after the press', async () => {
    vi.useFakeTimers()
    const group = anchorEl('tour-workgroups-group')
    const tour = helpTour('work-groups')!
    const steps = [tour.steps[2], tour.steps[3]]
    const w = mount(GuidedTour, { props: { steps, tourId: tour.id }, ...tourI18n, attachTo: document.body })
    // The press makes the group active; its title, the next anchor, shows once the click after it is handled.
    group.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.text()).toContain('Make it yours')
    window.dispatchEvent(new Event('pointerup'))
    anchorEl('tour-workgroups-rename', { left: 400, top: 40, width: 200, height: 30 })
    await vi.advanceTimersByTimeAsync(0)
    expect(w.find('.qfd-tour-frame').attributes('style')).toContain('left: 394px')
    expect(w.emitted('finish')).toBeUndefined()
    w.unmount()

    // An anchor that never comes is skipped, here ending the tour, once the press is long over.
    document.body.innerHTML = ''
    const again = anchorEl('tour-workgroups-group')
    const v = mount(GuidedTour, { props: { steps, tourId: tour.id }, ...tourI18n, attachTo: document.body })
    again.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    window.dispatchEvent(new Event('pointerup'))
    await vi.advanceTimersByTimeAsync(2000)
    expect(v.text()).toContain('Make it yours')
    await vi.advanceTimersByTimeAsync(1500)
    expect(v.emitted('finish')).toHaveLength(1)
    v.unmount()
  })

  // The examples were seeded in German and the page now speaks English: the steps name them as stored.
  it.each([
    ['work-groups', 'tour-workgroups-rename', ['"Beispiel-Arbeitsgruppe 1"'], ['Example Work Group 1']],
    ['projects', 'tour-projects-rename', ['"Mein Projekt 1"', '"Umbenannt"'], ['My Project']],
  ])('the %s tour names the examples by their stored names', async (id, anchor, named, notNamed) => {
    setTransportForTests(
      fakeTransport({
        work_groups_get: () => ok({ workGroups: [{ id: 'work-group-example-1', name: 'Beispiel-Arbeitsgruppe 1' }], activeWorkGroupId: '' }),
        projects_workspace_list: () =>
          ok({
            workspaces: [
              { project: { slug: 'example-project-1', displayName: 'Mein Projekt 1' } },
              { project: { slug: 'example-project-2', displayName: 'Umbenannt' } },
            ],
          }),
      }).transport,
    )
    anchorEl(anchor)
    const step = helpTour(id)!.steps.find((s) => s.anchor === anchor)!
    const w = mount(GuidedTour, { props: { steps: [step], tourId: id, recordProgress: false }, ...tourI18n, attachTo: document.body })
    await flushPromises()
    const body = w.find('.qfd-tour-body').text()
    for (const name of named) expect(body).toContain(name)
    for (const name of notNamed) expect(body).not.toContain(name)
    w.unmount()
    setTransportForTests(null)
  })

  it('names the examples as the interface language does when they are gone', async () => {
    setTransportForTests(fakeTransport({ work_groups_get: () => ok({ workGroups: [], activeWorkGroupId: '' }) }).transport)
    anchorEl('tour-workgroups-rename')
    const step = helpTour('work-groups')!.steps.find((s) => s.anchor === 'tour-workgroups-rename')!
    const w = mount(GuidedTour, { props: { steps: [step], tourId: 'work-groups', recordProgress: false }, ...tourI18n, attachTo: document.body })
    await flushPromises()
    expect(w.find('.qfd-tour-body').text()).toContain('"Example Work Group 1"')
    w.unmount()
    setTransportForTests(null)
  })

  it('ends at once when no anchor exists', async () => {
    const w = mount(GuidedTour, { props: { steps: helpTour('ai')!.steps, tourId: 'ai' }, ...tourI18n })
    for (let i = 0; i < 4; i++) await nextTick()
    expect(w.emitted('finish')).toHaveLength(1)
    w.unmount()
  })
})

describe('starting tours', () => {
  it('starts only with steps, and waits for the anchor on its route', async () => {
    vi.useFakeTimers()
    startTour('empty', [])
    expect(activeTour.value).toBeNull()
    window.history.replaceState(null, '', '/help')
    const started = vi.fn()
    startTourWhenReady('late', '/work-groups', started)
    await vi.advanceTimersByTimeAsync(120)
    window.history.replaceState(null, '', '/work-groups')
    await vi.advanceTimersByTimeAsync(120)
    anchorEl('late')
    await vi.advanceTimersByTimeAsync(60)
    expect(started).toHaveBeenCalledTimes(1)

    const never = vi.fn()
    startTourWhenReady('absent', null, never)
    await vi.advanceTimersByTimeAsync(3100)
    anchorEl('absent')
    await vi.advanceTimersByTimeAsync(200)
    expect(never).not.toHaveBeenCalled()

    const left = vi.fn()
    startTourWhenReady('gone', '/work-groups', left)
    await vi.advanceTimersByTimeAsync(60)
    window.history.replaceState(null, '', '/projects')
    anchorEl('gone')
    await vi.advanceTimersByTimeAsync(200)
    const replaced = vi.fn()
    startTourWhenReady('late', null, replaced)
    endTour()
    await vi.advanceTimersByTimeAsync(200)
    expect(left).not.toHaveBeenCalled()
    expect(replaced).not.toHaveBeenCalled()
  })
})

describe('hint bubble', () => {
  it('shows on first visit, starts its tour, and stays away until the progress is reset', async () => {
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: { template: '<div />' } }] })
    await router.push('/navigator')
    const make = () => mount(HintBubble, { props: { entryId: 'navigator', tourId: 'quickstart' }, global: { plugins: [i18n, router] } })
    let w = make()
    await nextTick()
    expect(w.find('[role="status"]').text()).toContain('This is where you browse folders and files.')
    await w.find('.qfd-hint-tour').trigger('click')
    expect(activeTour.value).toMatchObject({ id: 'quickstart', recordProgress: true })
    expect(w.find('[role="status"]').exists()).toBe(false)
    w.unmount()
    w = make()
    await nextTick()
    expect(w.find('[role="status"]').exists()).toBe(false)
    w.unmount()
    resetHelpProgress()
    await router.push('/settings')
    w = make()
    await nextTick()
    expect(w.find('[role="status"]').exists()).toBe(false)
    await router.push('/')
    await nextTick()
    expect(w.find('[role="status"]').exists()).toBe(true)
    w.unmount()
  })
})

describe('help center', () => {
  it('shows the open article in the interface language and follows a change of it', async () => {
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: { template: '<div />' } }] })
    await router.push('/help')
    const before = i18n.global.locale.value
    try {
      i18n.global.locale.value = 'de'
      const w = mount(HelpCenter, { props: { initialEntry: 'work-groups' }, global: { plugins: [i18n, router] } })
      const article = () => w.find('.qfd-help-article')
      await vi.waitFor(() => expect(article().find('h1').exists()).toBe(true))
      expect(article().attributes('lang')).toBe('de')
      expect(article().find('h1').text()).toBe('Arbeitsgruppen')
      // Its labels are the page's own, in the same language.
      expect(article().text()).toContain('Aktuell geöffnete Tabs')
      i18n.global.locale.value = 'ja'
      await vi.waitFor(() => expect(article().attributes('lang')).toBe('ja'))
      await vi.waitFor(() => expect(article().find('h1').text()).toBe('ワークグループ'))
      expect(article().text()).toContain('「現在開いているタブ」')
      w.unmount()
    } finally {
      i18n.global.locale.value = before
    }
  })
})
