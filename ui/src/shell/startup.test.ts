import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransportForTests } from '../ipc/client'
import { registerPrimaryPane, type PrimaryPane } from '../stores/primaryPane'
import { resetCapabilitiesForTests } from '../platform/platformCapabilities'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { median, runPerfBaseline } from './perfBaseline'
import { resetPerfForTests } from '../boot/perfProbe'
import { revealMainWindowOnStartup } from './reveal'
import { markStartup, startupMarks, startupMarksObject } from '../boot/startupMarks'
import { chromeReady } from '../boot/afterFirstListing'

beforeEach(() => {
  vi.useFakeTimers()
  resetPerfForTests()
  resetCapabilitiesForTests()
})
afterEach(() => {
  vi.useRealTimers()
  setTransportForTests(null)
  registerPrimaryPane(null)
  localStorage.clear()
})

const labels = () => startupMarks().map((m) => m.label)

describe('reveal', () => {
  it('maximises, waits for paint and shows the window when the back end says so', async () => {
    const { transport, calls } = fakeTransport(
      { qfd_startup_should_reveal: () => ok(true), qfd_reveal_main_window: () => ok(null) },
      { 'window.isMaximized': () => ok(false) },
    )
    setTransportForTests(transport)
    const done = revealMainWindowOnStartup()
    await vi.runAllTimersAsync()
    await done
    expect(calls).toEqual(['qfd_startup_should_reveal', 'shell:window.isMaximized', 'shell:window.maximize', 'qfd_reveal_main_window'])
    expect(labels()).toContain('reveal:shown')
  })

  it('counts the wait for paint from its start, while the answers and the held-back chrome come in', async () => {
    // The page is not painted (no frame comes), so the wait is its 100 ms fallback.
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0)
    const later = <T>(ms: number, value: T) => new Promise<T>((resolve) => setTimeout(() => resolve(value), ms))
    const { transport, calls } = fakeTransport(
      { qfd_startup_should_reveal: () => later(60, ok(true)), qfd_reveal_main_window: () => ok(null) },
      { 'window.isMaximized': () => later(30, ok(true)) },
    )
    setTransportForTests(transport)
    chromeReady.value = false
    try {
      const done = revealMainWindowOnStartup()
      await vi.advanceTimersByTimeAsync(99)
      chromeReady.value = true
      await vi.advanceTimersByTimeAsync(0)
      expect(calls).not.toContain('qfd_reveal_main_window') // never before the wait is over
      await vi.advanceTimersByTimeAsync(1)
      expect(calls).toEqual(['qfd_startup_should_reveal', 'shell:window.isMaximized', 'qfd_reveal_main_window'])
      await vi.runAllTimersAsync()
      await done
    } finally {
      chromeReady.value = true
      vi.restoreAllMocks()
    }
  })

  it('stays hidden and marks it when the window must stay in the tray', async () => {
    const { transport, calls } = fakeTransport({ qfd_startup_should_reveal: () => ok(false) })
    setTransportForTests(transport)
    await revealMainWindowOnStartup()
    expect(calls).toEqual(['qfd_startup_should_reveal'])
    expect(labels()).toContain('reveal:skipped_autostart_hidden')
  })

  it('shows nothing when the decision cannot be had', async () => {
    const { transport, calls } = fakeTransport({})
    setTransportForTests(transport)
    await revealMainWindowOnStartup()
    expect(calls).toEqual(['qfd_startup_should_reveal'])
  })
})

describe('perf baseline', () => {
  // `folders`: the folders this fake host has, as navigator_stat finds them.
  function baselineTransport(enabled: boolean, folders: string[] = []) {
    const reports: string[] = []
    const t = fakeTransport({
      perf_baseline_enabled: () => ok(enabled),
      navigator_stat: (args) => {
        const path = (args as { path: string }).path
        return folders.includes(path) ? ok({ path, kind: 'dir' }) : { ok: false as const, error: `Path does not exist: ${path}` }
      },
      perf_baseline_report: (args) => {
        reports.push((args as { line: string }).line)
        return ok(null)
      },
      app_quit: () => ok(null),
    })
    setTransportForTests(t.transport)
    return { reports, calls: t.calls }
  }

  it('does nothing unless the back end runs the baseline', async () => {
    const { reports, calls } = baselineTransport(false)
    await runPerfBaseline()
    expect(reports).toEqual([])
    expect(calls).toEqual(['perf_baseline_enabled'])
  })

  it('reports the marks and the load, says why it measured no tabs, and quits 400 ms after done', async () => {
    const { reports, calls } = baselineTransport(true)
    markStartup('bootstrap:start')
    const run = runPerfBaseline()
    await vi.advanceTimersByTimeAsync(399)
    expect(reports.map((r) => r.split(' ')[0])).toEqual(['s1', 'loads', 's5', 'spans', 'done'])
    expect(JSON.parse(reports[0].slice(3))).toHaveProperty('bootstrap:start')
    const loads = JSON.parse(reports[1].slice('loads '.length))
    expect(loads).toHaveProperty('navigation')
    expect(Array.isArray(loads.resources)).toBe(true)
    expect(typeof loads.scriptStart).toBe('number')
    expect(reports[2]).toBe('s5 skipped no-primary-pane')
    expect(calls).not.toContain('app_quit')
    await vi.advanceTimersByTimeAsync(1)
    await run
    expect(calls.at(-1)).toBe('app_quit')
  })

  // A pane of tab groups; `loads` says whether a newly opened folder's listing ever becomes ready.
  function fakePane(first: string, loads = true) {
    let group = 0
    const paths = [first]
    const ready = [true]
    const pane: PrimaryPane = {
      currentPath: () => paths[group],
      isListingReady: (p) => paths[group] === p && ready[group],
      currentTabGroupIndex: () => group,
      openInNewTab: (p) => {
        paths.push(p)
        ready.push(loads)
        group = paths.length - 1
      },
      switchToTabGroup: (i) => {
        group = i
      },
      closeTabGroup: vi.fn(),
    }
    return pane
  }

  // The window was shown by the reveal test above: the line is printed two frames after the first listing,
  // before the marks, with the page's origin on the wall clock.
  it('says when the first rows are painted in the shown window, before the marks', async () => {
    const { reports } = baselineTransport(true, ['/etc'])
    registerPrimaryPane(fakePane('/etc'))
    const run = runPerfBaseline()
    await vi.runAllTimersAsync()
    await run
    expect(reports.map((r) => r.split(' ')[0]).slice(0, 2)).toEqual(['painted', 's1'])
    const painted = JSON.parse(reports[0].slice('painted '.length))
    expect(painted.originEpochMs).toBe(performance.timeOrigin)
    expect(painted.epochMs).toBeGreaterThanOrEqual(painted.originEpochMs)
    expect(startupMarksObject()).toHaveProperty('first_rows_painted')
  })

  it('times six tab-group switches between the current folder and the first other candidate this host has', async () => {
    const { reports, calls } = baselineTransport(true, ['/etc', 'C:\\Program Files', '/Applications'])
    const pane = fakePane('/etc')
    registerPrimaryPane(pane)
    const run = runPerfBaseline()
    await vi.runAllTimersAsync()
    await run
    const s5 = JSON.parse(reports.find((r) => r.startsWith('s5 '))!.slice(3))
    expect(s5).toMatchObject({ tabA: '/etc', tabB: 'C:\\Program Files', rounds: 6 })
    expect(s5.samples).toHaveLength(6)
    expect(pane.closeTabGroup).toHaveBeenCalledWith(1)
    expect(startupMarksObject()).toHaveProperty('first_listing_ready')
    // The current folder is never asked for; the search stops at the first folder found.
    expect(calls.filter((c) => c === 'navigator_stat')).toHaveLength(2)
  })

  it.each([
    { case: 'no other candidate is a folder here', folders: ['/etc'], loads: true, line: 's5 skipped no-candidate-path', closed: false },
    {
      case: 'the second tab never becomes ready',
      folders: ['/etc', '/Applications'],
      loads: false,
      line: 's5 error tabB-not-ready /Applications',
      closed: true,
    },
  ])('reports when $case and leaves no tab of its own behind', async ({ folders, loads, line, closed }) => {
    const { reports, calls } = baselineTransport(true, folders)
    const pane = fakePane('/etc', loads)
    registerPrimaryPane(pane)
    const run = runPerfBaseline()
    await vi.runAllTimersAsync()
    await run
    expect(reports.filter((r) => r.startsWith('s5 '))).toEqual([line])
    if (closed) expect(pane.closeTabGroup).toHaveBeenCalledWith(1)
    else expect(pane.closeTabGroup).not.toHaveBeenCalled()
    expect(reports.at(-1)).toBe('done')
    expect(calls.at(-1)).toBe('app_quit')
  })

  it('takes the median of the samples', () => {
    expect(median([])).toBe(0)
    expect(median([3, 1, 2])).toBe(2)
    expect(median([4, 1, 3, 2])).toBe(2.5)
    expect(median([0.15, 0.1])).toBe(0.1)
  })
})
