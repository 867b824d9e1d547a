// The explorer list on a folder of 100,000 entries (or any other number) in details view, in chromium over qfd-bridge: time from
// the double click (as the page receives it, before the request goes out) and from the listing's arrival
// to the first rows painted, row elements in the DOM while scrolling from top to
// bottom, long tasks over 50 ms, and the icon requests the visible rows make. Run by hand after a build:
//
//   QFD_BRIDGE=build/bin/qfd-bridge QFD_UI_DIR=ui node bench/explorer/list_bench.mjs [--entries 100000]
//     [--mode details|list|tiles|iconsSmall|iconsMedium|iconsLarge|…] (details by default)
//     [--runs N] (opens the folder N times, each time in a fresh page; prints each run and the median)
//     [--screenshot FILE] (a picture of the folder's first rows)
//     [--trace] (a chromium trace of each opening: the main thread's time before the first rows; with
//     --functions also where it goes, by trace event and by script function)
//     [--trace-scroll] (the same for the scroll from top to bottom, with --functions; also the longest tasks
//     of the scroll and the main thread's time in all of them; --save-trace FILE keeps the scroll's trace)
//     [--ui-dist DIR] (serves the page from a Vite build in DIR instead of the bridge's own copy: a page
//     change can be measured without building the programs again, and an unminified build
//     (`npx vite build --minify false`) gives the profile readable names)
import fs from 'node:fs'
import path from 'node:path'
import { ipc, openShell, startSession, typeAddress, until, waitForLocation } from '../../tests/e2e/harness.mjs'
import { servePageFiles, uiDistArg } from './page_files.mjs'

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name)
  return i > 0 ? Number(process.argv[i + 1]) : fallback
}
const ENTRIES = arg('--entries', 100_000)
const SCROLL_STEPS = arg('--steps', 200)
const MODE = process.argv.includes('--mode') ? process.argv[process.argv.indexOf('--mode') + 1] : 'details'
const LIST = '[data-tour-id="tour-navigator-list"]'
const RUNS = arg('--runs', 1)
const TRACE = process.argv.includes('--trace')
const TRACE_SCROLL = process.argv.includes('--trace-scroll')
const UI_DIST = uiDistArg()
const SAVE_TRACE = process.argv.includes('--save-trace') ? process.argv[process.argv.indexOf('--save-trace') + 1] : null

// Where the main thread's time goes from the listing's answer to the first rows, from a chromium trace of
// the page's renderer: self time by trace event (script, style, layout, paint, garbage collection …) and
// self time by script function (from the trace's sampling profile), both within that window only.
// With `longOnly`, only the time within the main thread's tasks of over 50 ms counts.
function summariseTrace(events, fromMark = 'qfd:list-arrived', toMark = 'qfd:rows-painted', what = 'from the answer to the first rows', longOnly = false) {
  const arrived = events.find((e) => e.name === fromMark && e.cat.includes('blink.user_timing'))
  const painted = events.find((e) => e.name === toMark && e.cat.includes('blink.user_timing'))
  if (!arrived || !painted) return console.log('  trace: the marks are missing')
  const pid = arrived.pid
  const main = events.find((e) => e.pid === pid && e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const tid = main ? main.tid : arrived.tid
  const [from, to] = [arrived.ts, painted.ts]
  const clip = (s, e) => Math.max(0, Math.min(e, to) - Math.max(s, from))
  // Self time by event name: complete events of the main thread, nested by time.
  let spans = events.filter((e) => e.pid === pid && e.tid === tid && e.ph === 'X' && e.dur > 0 && e.ts < to && e.ts + e.dur > from).sort((x, y) => x.ts - y.ts || y.dur - x.dur)
  const long = []
  for (const e of spans) if (!long.length || e.ts >= long[long.length - 1].end) long.push({ start: e.ts, end: e.ts + e.dur })
  const longTasks = long.filter((w) => w.end - w.start > 50_000)
  const inLong = (t) => longTasks.some((w) => t >= w.start && t < w.end)
  if (longOnly) {
    // Every task of the window, not only those over 50 ms: how close the longest come to the line, and
    // what the main thread spent in all of them (its time on a core changes far less with the load).
    const whole = spans.filter((e) => e.ts >= from && e.ts + e.dur <= to)
    const tops = []
    for (const e of whole) if (!tops.length || e.ts >= tops[tops.length - 1].ts + tops[tops.length - 1].dur) tops.push(e)
    const ms = (us) => (us / 1000).toFixed(0)
    const longest = [...tops].sort((x, y) => y.dur - x.dur).slice(0, 5)
    console.log(
      `  trace: ${tops.length} tasks ${what}, the longest ${longest.map((e) => ms(e.dur)).join(', ')} ms (on a core ${longest.map((e) => ms(e.tdur ?? 0)).join(', ')} ms); main thread busy ${ms(tops.reduce((a, e) => a + e.dur, 0))} ms, on a core ${ms(tops.reduce((a, e) => a + (e.tdur ?? 0), 0))} ms`,
    )
    spans = spans.filter((e) => inLong(e.ts))
    console.log(`  trace: ${longTasks.length} tasks over 50 ms (${longTasks.map((w) => ((w.end - w.start) / 1000).toFixed(0)).join(', ')} ms); what follows is within them`)
  }
  const self = new Map()
  const stack = []
  let busy = 0
  let cpu = 0
  const close = (until) => {
    while (stack.length && stack[stack.length - 1].end <= until) {
      const top = stack.pop()
      self.set(top.name, (self.get(top.name) ?? 0) + top.self)
    }
  }
  for (const e of spans) {
    close(e.ts)
    const own = clip(e.ts, e.ts + e.dur)
    if (stack.length) stack[stack.length - 1].self -= own
    else {
      busy += own
      // Thread time of the top-level tasks that lie within the window: what the main thread ran on a core,
      // which the machine's load changes far less than the wall time.
      if (e.tdur !== undefined && e.ts >= from && e.ts + e.dur <= to) cpu += e.tdur
      else if (e.tdur !== undefined) cpu += e.tdur * (own / e.dur)
    }
    stack.push({ name: e.name, end: e.ts + e.dur, self: own })
  }
  close(Infinity)
  console.log(`  trace: ${((to - from) / 1000).toFixed(0)} ms ${what}, main thread busy ${(busy / 1000).toFixed(0)} ms, on a core ${(cpu / 1000).toFixed(0)} ms`)
  // The breakdown by event and by script function (--functions).
  if (!process.argv.includes('--functions')) return cpu / 1000
  for (const [name, us] of [...self.entries()].sort((x, y) => y[1] - x[1]).slice(0, 12)) if (us >= 500) console.log(`  ${(us / 1000).toFixed(1).padStart(7)} ms  ${name}`)
  // Script functions: the sampling profile's chunks of the main thread.
  const nodes = new Map()
  const parent = new Map()
  const fnSelf = new Map()
  const fnTotal = new Map()
  const keyOf = (f) => `${f.functionName || '(anonymous)'}${f.url ? ' ' + f.url.split('/').pop() + ':' + (f.lineNumber + 1) : ''}`
  let t = 0
  for (const e of events) {
    if (e.pid !== pid) continue
    if (e.name === 'Profile' && e.args?.data?.startTime !== undefined) t = e.args.data.startTime
    if (e.name !== 'ProfileChunk') continue
    const data = e.args.data
    for (const n of data.cpuProfile?.nodes ?? []) {
      nodes.set(n.id, n)
      if (n.parent !== undefined) parent.set(n.id, n.parent)
    }
    const samples = data.cpuProfile?.samples ?? []
    const deltas = data.timeDeltas ?? []
    for (let i = 0; i < samples.length; i++) {
      t += deltas[i] ?? 0
      const next = t + (deltas[i + 1] ?? 0)
      const d = clip(t, next)
      if (!d || (longOnly && !inLong(t))) continue
      const f = nodes.get(samples[i])?.callFrame
      if (!f || f.functionName === '(idle)' || f.functionName === '(root)') continue
      const key = keyOf(f)
      fnSelf.set(key, (fnSelf.get(key) ?? 0) + d)
      const seen = new Set()
      for (let id = samples[i]; id !== undefined; id = parent.get(id)) {
        const cf = nodes.get(id)?.callFrame
        if (!cf || !cf.url) continue
        const k = keyOf(cf)
        if (seen.has(k)) continue
        seen.add(k)
        fnTotal.set(k, (fnTotal.get(k) ?? 0) + d)
      }
    }
  }
  console.log('  script functions (self time):')
  for (const [name, us] of [...fnSelf.entries()].sort((x, y) => y[1] - x[1]).slice(0, 18)) if (us >= 500) console.log(`  ${(us / 1000).toFixed(1).padStart(7)} ms  ${name}`)
  console.log('  script functions (with what they call):')
  for (const [name, us] of [...fnTotal.entries()].sort((x, y) => y[1] - x[1]).slice(0, 40)) if (us >= 2000) console.log(`  ${(us / 1000).toFixed(1).padStart(7)} ms  ${name}`)
  return cpu / 1000
}

const session = await startSession()
try {
  const { page } = await openShell(session)
  if (UI_DIST) await servePageFiles(page, session.origin, UI_DIST)
  const home = (await ipc(page, 'navigator_default_path')).value
  const big = path.join(home, 'big')
  fs.mkdirSync(big)
  const kinds = ['txt', 'png', 'md', 'pdf', 'zip', 'js', 'mp3', 'bin']
  for (let i = 0; i < ENTRIES; i++) fs.writeFileSync(path.join(big, `entry-${String(i).padStart(6, '0')}.${kinds[i % kinds.length]}`), '')
  await ipc(page, 'settings_set', { patch: { 'core.navigatorViewMode': MODE } })

  await page.addInitScript(() => {
    const bench = (window.__qfdBench = { clicked: 0, listArrived: 0, listParsed: 0, listBytes: 0, longTasks: [], iconCalls: [], lists: [] })
    const parse = JSON.parse
    JSON.parse = function (text, reviver) {
      const value = parse.call(this, text, reviver)
      // The whole answer of the opened folder, whatever its size (the page may read a head of it first).
      if (bench.parseArmed && typeof text === 'string' && text === bench.answerText) {
        bench.answerText = null
        bench.parseArmed = false
        bench.listParsed = performance.now()
        performance.mark('qfd:list-parsed')
      }
      return value
    }
    const fetchOrig = window.fetch
    window.fetch = function (input, init) {
      const url = typeof input === 'string' ? input : input.url
      if (url.includes('/ipc/shell_icon_get_many') && init?.body) {
        try {
          bench.iconCalls.push(JSON.parse(init.body).paths?.length ?? 0)
        } catch {}
      }
      const answer = fetchOrig.call(this, input, init)
      // navigator_list itself, not navigator_list_drives, whose request has no path
      if (/\/ipc\/navigator_list(?![_\w])/.test(url)) {
        const asked = JSON.parse(init?.body ?? '{}').path
        answer.then((response) => {
          const read = response.text
          response.text = async function () {
            const body = await read.call(this)
            bench.lists.push({ path: asked, bytes: body.length })
            // The first answer for the opened folder once it is opened: the folder tree may read the
            // same folder at another moment.
            if (bench.armed && asked === bench.folder) {
              bench.armed = false
              bench.answerText = body
              bench.listArrived = performance.now()
              performance.mark('qfd:list-arrived')
              bench.listBytes = body.length
            }
            return body
          }
        })
      }
      return answer
    }
    // The double click that opens the folder, as the page receives it: the measure a user feels starts here,
    // before the request is even sent.
    document.addEventListener('dblclick', () => {
      if (bench.armed) bench.clicked = performance.now()
    }, true)
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) bench.longTasks.push({ start: e.startTime, duration: e.duration })
    }).observe({ type: 'longtask', buffered: true })
  })
  await page.setViewportSize({ width: 1280, height: 800 })
  const cdp = TRACE ? await page.context().newCDPSession(page) : null
  const runs = []
  let opened = null
  let paintedAt = 0
  for (let run = 0; run < RUNS; run++) {
    // Each run starts from a fresh page in the home folder, so the folder is not in the page's cache.
    if (run > 0) {
      await typeAddress(page, home)
      await waitForLocation(page, home)
      // The tabs are saved shortly after a change: the reload must restore the home folder, not this one.
      await until(async () => {
        const doc = (await ipc(page, 'work_groups_get')).value
        const state = doc?.workGroups?.find((g) => g.id === doc.activeWorkGroupId)?.openState
        return state?.tabGroups?.[state.currentTabGroupIndex]?.[state.currentTabIndex]?.path === home
      }, 'the home folder saved as the open tab')
    }
    await page.reload()
    await page.waitForSelector(`${LIST} .row[data-entry-path="${big}"]`, { timeout: 60000 })
    await page.waitForTimeout(300)

    // Open the folder and wait for its first rows to be painted: the frame that finds them in the DOM paints
    // them, and a task queued from that frame's callback runs once the frame is done. The time of the
    // next frame after it (the measure before the page could show rows ahead of the rest of the answer) is
    // kept beside it.
    const painted = page.evaluate(
      (prefix) =>
        new Promise((resolve) => {
          const check = () => {
            const row = document.querySelector(`[data-tour-id="tour-navigator-list"] .row[data-entry-path^="${prefix}/"]`)
            if (!row) return requestAnimationFrame(check)
            setTimeout(() => {
              performance.mark('qfd:rows-painted')
              const at = performance.now()
              requestAnimationFrame(() => setTimeout(() => resolve({ at, nextFrame: performance.now() }), 0))
            }, 0)
          }
          check()
        }),
      big,
    )
    const traced = []
    if (cdp) {
      cdp.removeAllListeners('Tracing.dataCollected')
      cdp.on('Tracing.dataCollected', (m) => traced.push(...m.value))
      await cdp.send('Tracing.start', {
        transferMode: 'ReportEvents',
        traceConfig: { includedCategories: ['devtools.timeline', 'blink.user_timing', 'v8', 'v8.execute', 'disabled-by-default-devtools.timeline', 'disabled-by-default-v8.cpu_profiler', 'disabled-by-default-v8.gc'] },
      })
    }
    await page.evaluate((folder) => Object.assign(window.__qfdBench, { armed: true, parseArmed: true, folder }), big)
    await page.dblclick(`${LIST} .row[data-entry-path="${big}"]`)
    const paint = await painted
    paintedAt = paint.at
    if (cdp) {
      const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve))
      await cdp.send('Tracing.end')
      await complete
    }
    // Wait for the whole answer to be read (the JSON parse may come after the first rows).
    await page.waitForFunction(() => window.__qfdBench.listParsed > 0, null, { timeout: 60000 })
    opened = await page.evaluate(() => ({ ...window.__qfdBench, longTasks: [...window.__qfdBench.longTasks], lists: [...window.__qfdBench.lists] }))
    const r = { fromClick: paintedAt - opened.clicked, total: paintedAt - opened.listArrived, parse: opened.listParsed - opened.listArrived, afterParse: paintedAt - opened.listParsed, nextFrame: paint.nextFrame - opened.listArrived, cpu: 0 }
    runs.push(r)
    console.log(`run ${run + 1}: first rows ${r.fromClick.toFixed(0)} ms after the double click, ${r.total.toFixed(0)} ms after the answer (parse done ${r.parse.toFixed(0)} ms after it; next frame ${r.nextFrame.toFixed(0)} ms)`)
    if (cdp) r.cpu = summariseTrace(traced)
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  if (RUNS > 1)
    console.log(`median of ${RUNS}: first rows ${median(runs.map((r) => r.fromClick)).toFixed(0)} ms after the double click, ${median(runs.map((r) => r.total)).toFixed(0)} ms after the answer (parse done ${median(runs.map((r) => r.parse)).toFixed(0)} ms after it; next frame ${median(runs.map((r) => r.nextFrame)).toFixed(0)} ms); slowest ${Math.max(...runs.map((r) => r.total)).toFixed(0)} ms${TRACE ? `; main thread on a core ${median(runs.map((r) => r.cpu)).toFixed(0)} ms` : ''}`)
  const firstRowsMs = paintedAt - opened.listArrived
  if (process.argv.includes('--screenshot')) await page.screenshot({ path: process.argv[process.argv.indexOf('--screenshot') + 1] })
  const rowsAtStart = await page.$$eval(`${LIST} .row[data-entry-path]`, (els) => els.length)
  await page.waitForTimeout(500)

  // Scroll from top to bottom, one step per frame, counting the row elements after each step.
  const scrollTrace = []
  if (TRACE_SCROLL) {
    const tracer = cdp ?? (await page.context().newCDPSession(page))
    tracer.removeAllListeners('Tracing.dataCollected')
    tracer.on('Tracing.dataCollected', (m) => scrollTrace.push(...m.value))
    await tracer.send('Tracing.start', {
      transferMode: 'ReportEvents',
      traceConfig: { includedCategories: ['devtools.timeline', 'blink.user_timing', 'v8', 'v8.execute', 'disabled-by-default-devtools.timeline', 'disabled-by-default-v8.cpu_profiler', 'disabled-by-default-v8.gc'] },
    })
    scrollTrace.tracer = tracer
  }
  const scroll = await page.evaluate(
    async ([sel, steps]) => {
      const list = document.querySelector(sel)
      const startLong = window.__qfdBench.longTasks.length
      performance.mark('qfd:scroll-start')
      const t0 = performance.now()
      const counts = []
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()))
      for (let i = 1; i <= steps; i++) {
        list.scrollTop = (i / steps) * (list.scrollHeight - list.clientHeight)
        await frame()
        await frame()
        counts.push(list.querySelectorAll('.row[data-entry-path]').length)
      }
      await new Promise((r) => setTimeout(r, 300))
      performance.mark('qfd:scroll-end')
      const longs = window.__qfdBench.longTasks.slice(startLong).filter((l) => l.start >= t0)
      const last = [...list.querySelectorAll('.row[data-entry-path] .name')].at(-1)?.textContent
      return { counts, longs: longs.map((l) => ({ ...l, at: l.start - t0 })), last, ms: performance.now() - t0 }
    },
    [LIST, SCROLL_STEPS],
  )
  if (TRACE_SCROLL) {
    const complete = new Promise((resolve) => scrollTrace.tracer.once('Tracing.tracingComplete', resolve))
    await scrollTrace.tracer.send('Tracing.end')
    await complete
    summariseTrace(scrollTrace, 'qfd:scroll-start', 'qfd:scroll-end', 'scrolling from top to bottom', true)
    if (SAVE_TRACE) fs.writeFileSync(SAVE_TRACE, JSON.stringify({ traceEvents: scrollTrace }))
  }
  await page.waitForTimeout(1000)
  const icons = await page.evaluate(() => window.__qfdBench.iconCalls)

  const longOpen = opened.longTasks.filter((l) => l.start >= opened.listArrived - 1)
  const fmt = (list) => (list.length ? list.map((l) => Math.round(l.duration)).join(', ') + ' ms' : 'none')
  console.log(`entries                         ${ENTRIES}`)
  console.log(`listings asked for              ${opened.lists.map((l) => `${l.path} (${l.bytes} bytes)`).join(', ')}`)
  console.log(`listing answer                  ${(opened.listBytes / 1048576).toFixed(1)} MiB`)
  console.log(`first rows after the double click ${(paintedAt - opened.clicked).toFixed(0)} ms`)
  console.log(`first rows painted after answer ${firstRowsMs.toFixed(0)} ms (the whole answer parsed ${(opened.listParsed - opened.listArrived).toFixed(0)} ms after it arrived)`)
  console.log(`long tasks after the answer     ${fmt(longOpen)}`)
  console.log(`row elements at start           ${rowsAtStart}`)
  console.log(`row elements while scrolling    min ${Math.min(...scroll.counts)}, max ${Math.max(...scroll.counts)} over ${SCROLL_STEPS} steps`)
  console.log(`last row at the bottom          ${scroll.last}`)
  console.log(`long tasks (>50 ms) scrolling   ${scroll.longs.length} (${fmt(scroll.longs)}${scroll.longs.length ? '; at ' + scroll.longs.map((l) => Math.round(l.at) + ' ms').join(', ') + ' of ' + Math.round(scroll.ms) + ' ms' : ''})`)
  console.log(`icon batches                    ${icons.length}, paths per batch max ${Math.max(0, ...icons)}, total ${icons.reduce((a, b) => a + b, 0)}`)
} finally {
  await session.close()
}
