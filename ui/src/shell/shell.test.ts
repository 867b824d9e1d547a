import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick, ref } from 'vue'
import { askConfirm, askText, answerConfirm, answerPrompt, confirmState, promptState } from '../components/hosts/dialogs'
import { dismissToast, pauseToast, resumeToast, showToast, toasts } from '../components/hosts/toasts'
import { i18n } from '../i18n'
import { setTransportForTests } from '../ipc/client'
import { normalizeContributions, packSideNavItems } from '../stores/contributions'
import { loadPlatformCapabilities, resetCapabilitiesForTests } from '../platform/platformCapabilities'
import { resetSettingsCacheForTests } from '../stores/settingsCache'
import { fakeTransport, ok } from '../testing/fakeTransport'
import {
  CHROME_HEIGHT_KEY,
  DEFAULT_CHROME_HEIGHT,
  chromeReady,
  chromeShown,
  holdChromeUntil,
  holdSecondaryChromeUntil,
  releaseChrome,
  rememberChromeHeight,
  reservedChromeHeight,
  secondaryChromeReady,
} from '../boot/afterFirstListing'
import CloseConfirmDialog from './CloseConfirmDialog.vue'
import { chooseClose, closeState, requestClose } from '../stores/closeFlow'
import { BUILTIN_SIDE_NAV, clampSideNavWidth, isSideNavActive, loadSideNavWidth, mergeSideNav, storeSideNavWidth } from '../stores/sideNav'

afterEach(() => {
  setTransportForTests(null)
  resetCapabilitiesForTests()
  resetSettingsCacheForTests()
  Object.assign(closeState, { quitting: false, dialogOpen: false, remember: true, busy: false })
  for (const t of [...toasts]) dismissToast(t.id)
  vi.useRealTimers()
})

describe('side navigation', () => {
  it('orders pack items among the built-ins and drops those pointing nowhere', () => {
    const doc = normalizeContributions({
      sideNav: [
        { id: 'b', labelKey: 'x', to: '/ai', order: 15 },
        { id: 'a', labelKey: 'x', to: '/ai', order: 15 },
        { id: 'h', labelKey: 'x', to: '/help', order: 1 },
        { id: 'z', labelKey: 'x', to: '/nowhere', order: 1 },
        { id: 'navigator', labelKey: 'x', to: '/ai', order: 1 },
      ],
      routes: { not: 'a list' },
    })
    expect(doc.routes).toEqual([])
    const ids = mergeSideNav(
      BUILTIN_SIDE_NAV,
      packSideNavItems(doc, () => true),
    ).map((i) => i.id)
    expect(ids.slice(0, 5)).toEqual(['navigator', 'work-groups', 'a', 'b', 'projects'])
    expect(ids).not.toContain('h')
    expect(ids).not.toContain('z')
    expect(packSideNavItems(doc, (p) => p !== '/ai')).toEqual([])
  })

  it('marks the active item', () => {
    const item = (to: string) => ({ id: to, labelKey: '', to })
    expect(isSideNavActive(item('/navigator'), '/')).toBe(true)
    expect(isSideNavActive(item('/settings'), '/settings/about')).toBe(true)
    expect(isSideNavActive(item('/ai'), '/aix')).toBe(false)
    expect(isSideNavActive({ id: 'x', labelKey: '' }, '/')).toBe(false)
  })

  it('clamps, stores and forgets the width', () => {
    const store = new Map<string, string>()
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    }
    store.set('qfd.sidenavWidth', '450')
    expect(loadSideNavWidth(storage)).toBe(450)
    expect(clampSideNavWidth(458, 600)).toBe(320)
    store.set('qfd.sidenavWidth', '9000')
    expect(loadSideNavWidth(storage)).toBe(480)
    store.set('qfd.sidenavWidth', 'wide')
    expect(loadSideNavWidth(storage)).toBe(200)
    storeSideNavWidth(200, storage)
    expect(store.has('qfd.sidenavWidth')).toBe(false)
    storeSideNavWidth(260.4, storage)
    expect(store.get('qfd.sidenavWidth')).toBe('260')
    expect(
      loadSideNavWidth({
        getItem: () => {
          throw new Error('denied')
        },
      }),
    ).toBe(200)
  })
})

describe('toasts', () => {
  it('keeps the newest four and ignores blank messages', () => {
    for (let i = 1; i <= 5; i++) showToast(`t${i}`)
    expect(toasts.map((t) => t.message)).toEqual(['t2', 't3', 't4', 't5'])
    expect(showToast('   ')).toBe(-1)
  })

  it('an error toast pauses while hovered and runs out its remaining time', () => {
    vi.useFakeTimers()
    const id = showToast('boom', 'error')
    vi.advanceTimersByTime(7000)
    pauseToast(id)
    vi.advanceTimersByTime(13000)
    expect(toasts.some((t) => t.id === id)).toBe(true)
    resumeToast(id)
    vi.advanceTimersByTime(999)
    expect(toasts.some((t) => t.id === id)).toBe(true)
    vi.advanceTimersByTime(1)
    expect(toasts.some((t) => t.id === id)).toBe(false)
    const sticky = showToast('stay', 'info', 0)
    vi.advanceTimersByTime(60000)
    expect(toasts.some((t) => t.id === sticky)).toBe(true)
  })
})

describe('dialogs', () => {
  it('a newer request answers the open one as refused', async () => {
    const first = askConfirm({ message: 'one', showDontAskAgain: true })
    confirmState.dontAskAgain = true
    const second = askConfirm({ message: 'two', showDontAskAgain: true })
    expect(await first).toEqual({ confirmed: false, dontAskAgain: false })
    expect(confirmState.request?.message).toBe('two')
    expect(confirmState.dontAskAgain).toBe(false)
    confirmState.dontAskAgain = true
    answerConfirm(true)
    expect(await second).toEqual({ confirmed: true, dontAskAgain: true })
  })

  it('a cancelled prompt still reports what was typed', async () => {
    const answer = askText({ defaultValue: 'New folder' })
    promptState.value = 'Draft '
    answerPrompt(false)
    expect(await answer).toEqual({ confirmed: false, value: 'Draft ' })
  })
})

describe('closing the window', () => {
  function host(values: Record<string, unknown>, tray: boolean, saveFails = false) {
    const saved: unknown[] = []
    const { transport, calls } = fakeTransport({
      platform_capabilities: () =>
        ok({ os: 'linux', arch: 'x86_64', primaryModifier: 'ctrl', pathSeparator: '/', globalSearchEngine: 'none', systemTray: tray }),
      settings_get: () => ok({ version: 1, values }),
      settings_set: (args) => {
        saved.push(args)
        return saveFails
          ? { ok: false, error: 'Failed to write settings.json' }
          : ok({ version: 1, values: { ...values, ...(args as { patch: object }).patch } })
      },
      app_quit: () => ok(null),
    })
    setTransportForTests(transport)
    return { calls, saved }
  }

  it.each([
    ['tray', true, ['shell:window.hide']],
    ['quit', true, ['app_quit']],
    ['tray', false, ['app_quit']],
  ])('%s with tray=%s closes without asking', async (behavior, tray, expected) => {
    const { calls } = host({ 'core.closeBehavior': behavior }, tray)
    await loadPlatformCapabilities()
    await requestClose()
    expect(closeState.dialogOpen).toBe(false)
    expect(calls.filter((c) => c === 'app_quit' || c.startsWith('shell:window.'))).toEqual(expected)
  })

  it('asks, and writes the remembered choice before acting on it', async () => {
    const { calls, saved } = host({ 'core.closeBehavior': 'ask' }, true)
    await loadPlatformCapabilities()
    await requestClose()
    expect(closeState).toMatchObject({ dialogOpen: true, remember: true })
    await chooseClose('tray')
    expect(saved).toEqual([{ patch: { 'core.closeBehavior': 'tray' } }])
    expect(calls.slice(-1)).toEqual(['shell:window.hide'])
    expect(closeState.dialogOpen).toBe(false)
  })

  it('without "remember" the setting stays; a failed save leaves the dialog open and does not quit', async () => {
    let h = host({}, true)
    await requestClose()
    closeState.remember = false
    await chooseClose('quit')
    expect(h.saved).toEqual([])
    expect(h.calls).toContain('app_quit')

    resetSettingsCacheForTests()
    Object.assign(closeState, { quitting: false })
    h = host({}, true, true)
    await requestClose()
    await chooseClose('quit')
    expect(h.calls).not.toContain('app_quit')
    expect(closeState).toMatchObject({ dialogOpen: true, busy: false })
  })
})

describe('the close dialog', () => {
  // Its words name the buttons it offers: without a tray host there is no "hide to tray" to speak of.
  it.each([
    [true, 'Hide to the system tray (taskbar notification area), or quit Quenfold?', ['Cancel', 'Hide to tray', 'Quit']],
    [false, 'Quit Quenfold? This desktop has no system tray to keep it running in.', ['Cancel', 'Quit']],
  ])('with tray=%s says %j', async (tray, message, buttons) => {
    const { transport } = fakeTransport({
      platform_capabilities: () =>
        ok({ os: 'linux', arch: 'x86_64', primaryModifier: 'ctrl', pathSeparator: '/', globalSearchEngine: 'none', systemTray: tray }),
    })
    setTransportForTests(transport)
    await loadPlatformCapabilities()
    closeState.dialogOpen = true
    const w = mount(CloseConfirmDialog, { global: { plugins: [i18n] }, attachTo: document.body })
    await nextTick()
    try {
      expect(document.querySelector('.qfd-close-message')?.textContent).toBe(message)
      expect([...document.querySelectorAll('#qfd-close-dialog button[id^="qfd-close-"]')].map((b) => b.textContent?.trim())).toEqual(buttons)
    } finally {
      closeState.dialogOpen = false
      w.unmount()
    }
  })
})

describe('secondary chrome at start-up', () => {
  it('waits for the first listing, then follows a painted frame later', async () => {
    const shown = ref(false)
    holdSecondaryChromeUntil(() => shown.value)
    expect(secondaryChromeReady.value).toBe(false)
    await nextTick()
    expect(secondaryChromeReady.value).toBe(false)
    shown.value = true
    await vi.waitFor(() => expect(secondaryChromeReady.value).toBe(true))
  })

  it('comes at the limit when no listing is shown', () => {
    vi.useFakeTimers()
    holdSecondaryChromeUntil(() => false, 1000)
    vi.advanceTimersByTime(999)
    expect(secondaryChromeReady.value).toBe(false)
    vi.advanceTimersByTime(1)
    expect(secondaryChromeReady.value).toBe(true)
  })
})

describe('explorer chrome at start-up', () => {
  const hidden = (on: boolean) => vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(on ? 'hidden' : 'visible')
  afterEach(() => {
    releaseChrome()
    vi.useRealTimers()
    vi.restoreAllMocks()
    localStorage.clear()
  })

  it('follows the first listing in the next task when the page is not shown, and tells who waits for it', async () => {
    hidden(true)
    const shown = ref(false)
    holdChromeUntil(() => shown.value)
    let came = false
    void chromeShown().then(() => (came = true))
    await nextTick()
    expect(chromeReady.value).toBe(false)
    shown.value = true
    await nextTick()
    // Not in the update that shows the listing: the listing is read and shown first.
    expect(chromeReady.value).toBe(false)
    await vi.waitFor(() => expect(came).toBe(true))
    expect(chromeReady.value).toBe(true)
  })

  it('comes at once on a key press, and at the limit when no listing is shown', () => {
    vi.useFakeTimers()
    holdChromeUntil(() => false)
    releaseChrome()
    expect(chromeReady.value).toBe(true)
    holdChromeUntil(() => false, 600)
    vi.advanceTimersByTime(599)
    expect(chromeReady.value).toBe(false)
    vi.advanceTimersByTime(1)
    expect(chromeReady.value).toBe(true)
  })

  it.each([
    ['the height kept for the same width', { width: 1280, height: 71 }, 1280, 71],
    ['the default for another width', { width: 1280, height: 71 }, 900, DEFAULT_CHROME_HEIGHT],
    ['the default without a record', null, 1280, DEFAULT_CHROME_HEIGHT],
  ])('keeps %s', (_, saved, width, expected) => {
    if (saved) rememberChromeHeight(saved.width, saved.height)
    expect(reservedChromeHeight(width)).toBe(expected)
  })

  it('keeps the default height for a damaged record', () => {
    localStorage.setItem(CHROME_HEIGHT_KEY, '{"width":1280,')
    expect(reservedChromeHeight(1280)).toBe(DEFAULT_CHROME_HEIGHT)
    localStorage.setItem(CHROME_HEIGHT_KEY, '{"width":1280,"height":"71"}')
    expect(reservedChromeHeight(1280)).toBe(DEFAULT_CHROME_HEIGHT)
  })
})
