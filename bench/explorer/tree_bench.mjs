// What opening a folder costs the folder tree, in chromium over qfd-bridge: the folder stands among many wide
// sibling folders (one of them very large), and the bench counts the `navigator_list` requests the page
// makes once the folder's address is entered, which folders they list and how many bytes their answers
// carry, until the page has been quiet for a while. The goal is the folder and its ancestors only, under
// 1 MiB beside the folder's own listing. Run by hand after a build:
//
//   QFD_BRIDGE=build/bin/qfd-bridge QFD_UI_DIR=ui node bench/explorer/tree_bench.mjs
//     [--siblings 360] (folders beside the one opened, each with --files files and two subfolders)
//     [--files 50] [--big 100000] (entries of the largest sibling; 0 for none)
//     [--runs N] (opens the folder N times, each time in a fresh page)
//     [--ui-dist DIR] (serves the page from a Vite build in DIR, as list_bench.mjs does)
import fs from 'node:fs'
import path from 'node:path'
import { ipc, openShell, quiet, startSession, typeAddress, waitForLocation } from '../../tests/e2e/harness.mjs'
import { servePageFiles, uiDistArg } from './page_files.mjs'

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name)
  return i > 0 ? Number(process.argv[i + 1]) : fallback
}
const SIBLINGS = arg('--siblings', 360)
const FILES = arg('--files', 50)
const BIG = arg('--big', 100_000)
const RUNS = arg('--runs', 1)
const UI_DIST = uiDistArg()
// The page counts as done once no command has been in flight for this long (a tree that reads its
// branches when the browser is idle starts them after up to a second).
const QUIET_MS = 3000

const mib = (bytes) => (bytes < 1048576 ? `${(bytes / 1024).toFixed(1)} KiB` : `${(bytes / 1048576).toFixed(2)} MiB`)

function makeTree(home) {
  const wide = path.join(home, 'wide')
  const names = Array.from({ length: SIBLINGS }, (_, i) => `s${String(i).padStart(4, '0')}`)
  for (const name of names) {
    const dir = path.join(wide, name)
    fs.mkdirSync(path.join(dir, 'a'), { recursive: true })
    fs.mkdirSync(path.join(dir, 'b'))
    for (let f = 0; f < FILES; f++) fs.writeFileSync(path.join(dir, `file-${f}.txt`), '')
  }
  if (BIG > 0) {
    const big = path.join(wide, 'big')
    fs.mkdirSync(big)
    for (let i = 0; i < BIG; i++) fs.writeFileSync(path.join(big, `entry-${String(i).padStart(7, '0')}.bin`), '')
  }
  return { wide, target: path.join(wide, names[Math.floor(SIBLINGS / 2)]) }
}

// The folder and every folder above it.
function foldersUpTo(target) {
  const out = new Set()
  for (let p = target; ; p = path.dirname(p)) {
    out.add(p)
    if (p === path.dirname(p)) return out
  }
}

async function openOnce(session, home, target) {
  const { page } = await openShell(session)
  if (UI_DIST) {
    await servePageFiles(page, session.origin, UI_DIST)
    await page.reload()
    await page.waitForSelector('#qfd-sidenav')
  }
  await page.addInitScript(() => {
    window.__qfdLongTasks = []
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__qfdLongTasks.push(e.duration)
    }).observe({ type: 'longtask', buffered: true })
  })
  await page.reload()
  // A later run's page opens where the last one ended: it starts from the home folder as the first does.
  await page.waitForSelector('[data-tour-id="tour-navigator-list"][aria-busy="false"]')
  await quiet(page)
  await typeAddress(page, home)
  await waitForLocation(page, home)
  await quiet(page)

  const lists = []
  let last = Date.now()
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.startsWith('/ipc/')) last = Date.now()
  })
  page.on('response', async (r) => {
    last = Date.now()
    if (new URL(r.url()).pathname !== '/ipc/navigator_list') return
    const asked = JSON.parse(r.request().postData() ?? '{}').path
    const body = await r.body().catch(() => Buffer.alloc(0))
    lists.push({ path: asked, bytes: body.length })
    last = Date.now()
  })
  const longBefore = await page.evaluate(() => window.__qfdLongTasks.length)
  const started = Date.now()
  await typeAddress(page, target)
  await waitForLocation(page, target)
  await page.waitForSelector(`[data-folder-tree] .tree-branch[data-entry-path=${JSON.stringify(target)}] > .tree-row.tree-row--selected`)
  const highlighted = Date.now() - started
  for (;;) {
    await quiet(page)
    if (Date.now() - last >= QUIET_MS) break
    await new Promise((resolve) => setTimeout(resolve, 250))
  }
  const longTasks = (await page.evaluate(() => window.__qfdLongTasks)).slice(longBefore)
  // The saved tabs end at the home folder again, so the next run's page does not list the folder first.
  await typeAddress(page, home)
  await waitForLocation(page, home)
  await quiet(page)
  await page.close()
  return { lists, highlighted, longTasks }
}

const session = await startSession()
try {
  const { page } = await openShell(session)
  const home = (await ipc(page, 'navigator_default_path')).value
  await page.close()
  const { target } = makeTree(home)
  const wanted = foldersUpTo(target)
  console.log(`a folder among ${SIBLINGS} siblings of ${FILES} files and 2 folders each${BIG ? `, one sibling of ${BIG} entries` : ''}: ${target}`)
  for (let run = 0; run < RUNS; run++) {
    const { lists, highlighted, longTasks } = await openOnce(session, home, target)
    const own = lists.filter((l) => wanted.has(l.path))
    const others = lists.filter((l) => !wanted.has(l.path))
    const listing = lists.filter((l) => l.path === target).reduce((n, l) => n + l.bytes, 0)
    const total = lists.reduce((n, l) => n + l.bytes, 0)
    console.log(`run ${run + 1}: ${lists.length} navigator_list requests (${new Set(lists.map((l) => l.path)).size} folders), ${mib(total)} of answers`)
    console.log(`  the folder and its ancestors: ${own.length} requests (${own.map((l) => path.relative(home, l.path) || '~').join(', ')}), ${mib(own.reduce((n, l) => n + l.bytes, 0))}`)
    console.log(`  other folders: ${others.length} requests, ${mib(others.reduce((n, l) => n + l.bytes, 0))}`)
    console.log(`  beside the folder's own listing (${mib(listing)}): ${mib(total - listing)}`)
    console.log(`  tree row highlighted ${highlighted} ms after the address was entered; long tasks over 50 ms: ${longTasks.length}${longTasks.length ? `, longest ${Math.round(Math.max(...longTasks))} ms` : ''}`)
  }
} finally {
  await session.close()
}
