// The explorer list on a folder of 100,000 entries in details view, in chromium over qfd-bridge: time from
// the listing's arrival to the first rows painted, row elements in the DOM while scrolling from top to
// bottom, long tasks over 50 ms, and the icon requests the visible rows make. Run by hand after a build:
//
//   QFD_BRIDGE=build/bin/qfd-bridge QFD_UI_DIR=ui node bench/explorer/list_bench.mjs [--entries 100000]
//     [--mode details|list|tiles|iconsSmall|iconsMedium|iconsLarge|…] (details by default)
import fs from 'node:fs'
import path from 'node:path'
import { ipc, openShell, startSession } from '../../tests/e2e/harness.mjs'

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name)
  return i > 0 ? Number(process.argv[i + 1]) : fallback
}
const ENTRIES = arg('--entries', 100_000)
const SCROLL_STEPS = arg('--steps', 200)
const MODE = process.argv.includes('--mode') ? process.argv[process.argv.indexOf('--mode') + 1] : 'details'
const LIST = '[data-tour-id="tour-navigator-list"]'

const session = await startSession()
try {
  const { page } = await openShell(session)
  const home = (await ipc(page, 'navigator_default_path')).value
  const big = path.join(home, 'big')
  fs.mkdirSync(big)
  const kinds = ['txt', 'png', 'md', 'pdf', 'zip', 'js', 'mp3', 'bin']
  for (let i = 0; i < ENTRIES; i++) fs.writeFileSync(path.join(big, `entry-${String(i).padStart(6, '0')}.${kinds[i % kinds.length]}`), '')
  await ipc(page, 'settings_set', { patch: { 'core.navigatorViewMode': MODE } })

  await page.addInitScript(() => {
    const bench = (window.__qfdBench = { listArrived: 0, listParsed: 0, listBytes: 0, longTasks: [], iconCalls: [], lists: [] })
    const parse = JSON.parse
    JSON.parse = function (text, reviver) {
      const value = parse.call(this, text, reviver)
      if (typeof text === 'string' && text.length > 1_000_000) bench.listParsed = performance.now()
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
            if (body.length > 1_000_000) {
              bench.listArrived = performance.now()
              bench.listBytes = body.length
            }
            return body
          }
        })
      }
      return answer
    }
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) bench.longTasks.push({ start: e.startTime, duration: e.duration })
    }).observe({ type: 'longtask', buffered: true })
  })
  await page.setViewportSize({ width: 1280, height: 800 })
  await page.reload()
  await page.waitForSelector(`${LIST} .row[data-entry-path="${big}"]`, { timeout: 60000 })

  // Open the folder and wait for its first rows to be painted.
  const painted = page.evaluate(
    (prefix) =>
      new Promise((resolve) => {
        const check = () => {
          const row = document.querySelector(`[data-tour-id="tour-navigator-list"] .row[data-entry-path^="${prefix}/"]`)
          if (row) requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0))
          else requestAnimationFrame(check)
        }
        check()
      }),
    big,
  )
  await page.dblclick(`${LIST} .row[data-entry-path="${big}"]`)
  const paintedAt = await painted
  const opened = await page.evaluate(() => ({ ...window.__qfdBench, longTasks: [...window.__qfdBench.longTasks], lists: [...window.__qfdBench.lists] }))
  const firstRowsMs = paintedAt - opened.listArrived
  const rowsAtStart = await page.$$eval(`${LIST} .row[data-entry-path]`, (els) => els.length)
  await page.waitForTimeout(500)

  // Scroll from top to bottom, one step per frame, counting the row elements after each step.
  const scroll = await page.evaluate(
    async ([sel, steps]) => {
      const list = document.querySelector(sel)
      const startLong = window.__qfdBench.longTasks.length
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
      const longs = window.__qfdBench.longTasks.slice(startLong).filter((l) => l.start >= t0)
      const last = [...list.querySelectorAll('.row[data-entry-path] .name')].at(-1)?.textContent
      return { counts, longs: longs.map((l) => ({ ...l, at: l.start - t0 })), last, ms: performance.now() - t0 }
    },
    [LIST, SCROLL_STEPS],
  )
  await page.waitForTimeout(1000)
  const icons = await page.evaluate(() => window.__qfdBench.iconCalls)

  const longOpen = opened.longTasks.filter((l) => l.start >= opened.listArrived - 1)
  const fmt = (list) => (list.length ? list.map((l) => Math.round(l.duration)).join(', ') + ' ms' : 'none')
  console.log(`entries                         ${ENTRIES}`)
  console.log(`listings asked for              ${opened.lists.map((l) => `${l.path} (${l.bytes} bytes)`).join(', ')}`)
  console.log(`listing answer                  ${(opened.listBytes / 1048576).toFixed(1)} MiB`)
  console.log(`first rows painted after answer ${firstRowsMs.toFixed(0)} ms (of which parsing the JSON text ${(opened.listParsed - opened.listArrived).toFixed(0)} ms)`)
  console.log(`first rows painted after parse  ${(paintedAt - opened.listParsed).toFixed(0)} ms`)
  console.log(`long tasks from answer to paint ${fmt(longOpen)}`)
  console.log(`row elements at start           ${rowsAtStart}`)
  console.log(`row elements while scrolling    min ${Math.min(...scroll.counts)}, max ${Math.max(...scroll.counts)} over ${SCROLL_STEPS} steps`)
  console.log(`last row at the bottom          ${scroll.last}`)
  console.log(`long tasks (>50 ms) scrolling   ${scroll.longs.length} (${fmt(scroll.longs)}${scroll.longs.length ? '; at ' + scroll.longs.map((l) => Math.round(l.at) + ' ms').join(', ') + ' of ' + Math.round(scroll.ms) + ' ms' : ''})`)
  console.log(`icon batches                    ${icons.length}, paths per batch max ${Math.max(0, ...icons)}, total ${icons.reduce((a, b) => a + b, 0)}`)
} finally {
  await session.close()
}
