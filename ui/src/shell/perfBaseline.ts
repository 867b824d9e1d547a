// The scripted start-up benchmark run in perf-baseline mode: it reports the start-up marks, times tab
// switches in the primary pane, reports the spans and asks the program to quit.
import { watch } from 'vue'
import { appQuit, perfBaselineEnabled, perfBaselineReport } from '../ipc/app'
import { navigatorStat } from '../ipc/navigator'
import { primaryPane, type PrimaryPane } from '../stores/primaryPane'
import { perfSpans, setPerfSpanRecording } from '../boot/perfProbe'
import { startupWindowShown } from './reveal'
import { afterNextPaint, delay } from '../boot/scheduling'
import { markStartup, startupClockOrigin, startupMarksObject } from '../boot/startupMarks'

export const WAIT_LIMIT_MS = 20000
export const POLL_MS = 50
export const SWITCHES = 6
export const CANDIDATE_PATHS = ['C:\\Windows', 'C:\\Program Files', '/Applications', '/etc'] as const

export function median(samples: number[]): number {
  if (samples.length === 0) return 0
  const sorted = [...samples].sort((a, b) => a - b)
  const mid = Math.floor(sorted.length / 2)
  if (sorted.length % 2 === 1) return sorted[mid]
  return Math.round(((sorted[mid - 1] + sorted[mid]) / 2) * 10) / 10
}

// Waits for a test on the page's reactive state: it is checked again on each change of what it reads,
// right after the view has been updated, so the moment is not rounded up to the next poll (the start-up
// runs in a window that is not shown yet, where timers may be held back far beyond their delay). The poll
// stays for tests that read no reactive state, and ends the wait at the limit.
function waitFor(test: () => boolean): Promise<boolean> {
  return new Promise((resolve) => {
    const start = Date.now()
    let done = false
    const finish = (ok: boolean) => {
      if (done) return
      done = true
      stop()
      resolve(ok)
    }
    const stop = watch(test, (ok) => ok && finish(true), { flush: 'post' })
    const poll = () => {
      if (done) return
      if (test()) finish(true)
      else if (Date.now() - start >= WAIT_LIMIT_MS) finish(false)
      else void delay(POLL_MS).then(poll)
    }
    poll()
  })
}

const report = async (line: string) => {
  await perfBaselineReport(line)
}

// Only a folder this host has can become ready: the candidates name the usual folders of several hosts,
// and waiting for one that is missing here would spend the whole wait limit and measure nothing.
async function isFolderHere(path: string): Promise<boolean> {
  const r = await navigatorStat(path)
  return r.ok && r.value?.kind === 'dir'
}

async function secondPath(a: string): Promise<string | undefined> {
  for (const p of CANDIDATE_PATHS) {
    if (p.toLowerCase() !== a.toLowerCase() && (await isFolderHere(p))) return p
  }
  return undefined
}

async function measureTabSwitches(pane: PrimaryPane): Promise<void> {
  const a = pane.currentPath()
  if (!a) {
    await report('s5 skipped no-current-path')
    return
  }
  const groupA = pane.currentTabGroupIndex()
  const b = await secondPath(a)
  if (!b) {
    await report('s5 skipped no-candidate-path')
    return
  }
  await pane.openInNewTab(b)
  const groupB = pane.currentTabGroupIndex()
  if (!(await waitFor(() => pane.isListingReady(b)))) {
    // The tab was opened for the measurement only: it must not stay in the saved tabs.
    if (groupB !== groupA) pane.closeTabGroup(groupB)
    await report(`s5 error tabB-not-ready ${b}`)
    return
  }
  const samples: number[] = []
  for (let step = 0; step < SWITCHES; step++) {
    const even = step % 2 === 0
    const target = even ? a : b
    const start = performance.now()
    pane.switchToTabGroup(even ? groupA : groupB)
    await waitFor(() => pane.isListingReady(target))
    samples.push(Math.round((performance.now() - start) * 10) / 10)
    await delay(150)
  }
  await report(`s5 ${JSON.stringify({ tabA: a, tabB: b, rounds: SWITCHES, samples, median: median(samples) })}`)
  pane.closeTabGroup(groupB)
}

// Once the window is shown with the first rows, two frames later (so one has been painted), the page says
// so: the line's arrival on stdout is the moment a benchmark outside the process takes, and the page's
// origin on the wall clock lets it split the time before the page from the page's own.
async function reportPainted(): Promise<void> {
  const shownInTime = await Promise.race([startupWindowShown.then(() => true), delay(WAIT_LIMIT_MS).then(() => false)])
  if (!shownInTime) {
    await report('painted error window-not-shown')
    return
  }
  await new Promise<void>((resolve) => afterNextPaint(resolve))
  markStartup('first_rows_painted')
  await report(`painted ${JSON.stringify({ originEpochMs: performance.timeOrigin, epochMs: performance.timeOrigin + performance.now() })}`)
}

// The page's own load by the web view's timings, in ms from the page's origin: the navigation (its
// request, response and parse) and each file fetched up to the first rows, with the script's start
// (the first line of the entry module, after every module it imports has run) beside them.
export function loadTimings(): Record<string, unknown> {
  const round = (ms: number) => Math.round(ms * 10) / 10
  const nav = performance.getEntriesByType?.('navigation')[0] as PerformanceNavigationTiming | undefined
  const navigation = nav
    ? {
        requestStart: round(nav.requestStart),
        responseStart: round(nav.responseStart),
        responseEnd: round(nav.responseEnd),
        domInteractive: round(nav.domInteractive),
        domContentLoaded: round(nav.domContentLoadedEventStart),
      }
    : null
  const resources = (performance.getEntriesByType?.('resource') ?? []).map((entry) => {
    const r = entry as PerformanceResourceTiming
    return {
      name: r.name.replace(/^[a-z]+:\/\/[^/]*/, ''),
      startTime: round(r.startTime),
      responseStart: round(r.responseStart),
      responseEnd: round(r.responseEnd),
    }
  })
  return { navigation, resources, scriptStart: round(startupClockOrigin()) }
}

export async function runPerfBaseline(): Promise<void> {
  try {
    const enabled = await perfBaselineEnabled()
    if (!enabled.ok || enabled.value !== true) return
    setPerfSpanRecording(true)
    const pane = primaryPane()
    if (pane) {
      if (await waitFor(() => !!pane.currentPath())) {
        const path = pane.currentPath() as string
        if (await waitFor(() => pane.isListingReady(path))) {
          markStartup('first_listing_ready')
          await reportPainted()
        }
      }
    }
    await report(`s1 ${JSON.stringify(startupMarksObject())}`)
    await report(`loads ${JSON.stringify(loadTimings())}`)
    if (pane) await measureTabSwitches(pane)
    else await report('s5 skipped no-primary-pane')
    await report(`spans ${JSON.stringify(perfSpans())}`)
    await report('done')
    await delay(400)
    await appQuit()
  } catch {
    // The benchmark never breaks the page.
  }
}
