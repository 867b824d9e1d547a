// The discovery view in chromium over qfd-bridge, searching a locate database that the test builds with
// plocate's updatedb and hands to the back end through LOCATE_PATH.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, ipc, openShell, startSession, waitForLocation } from './harness.mjs'

let session
let work
let tree
before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-locate-'))
  tree = path.join(work, 'tree')
  for (const file of ['Projects/Report 2024.txt', 'Projects/report-draft.md', 'Private/report-secret.txt']) {
    fs.mkdirSync(path.dirname(path.join(tree, file)), { recursive: true })
    fs.writeFileSync(path.join(tree, file), 'x')
  }
  fs.mkdirSync(path.join(tree, 'reports'))
  // A wide folder: the hit "zz-target.txt" sorts last, far below the first screen of the list.
  for (let i = 0; i < 400; i++) fs.writeFileSync(path.join(tree, 'Projects', `filler-${String(i).padStart(3, '0')}.txt`), 'x')
  fs.writeFileSync(path.join(tree, 'Projects', 'zz-target.txt'), 'x')
  const db = path.join(work, 'locate.db')
  execFileSync('updatedb', ['-U', tree, '-o', db, '--prunepaths', '', '--prunenames', '', '--prunefs', '', '-l', 'no'])
  process.env.LOCATE_PATH = db
  session = await startSession()
})
after(async () => {
  await session?.close()
  fs.rmSync(work, { recursive: true, force: true })
})

const hitPaths = (page) => page.$$eval('[data-testid="discovery-view"] .hit', (rows) => rows.map((r) => r.dataset.path).sort())

test('a search from the address runs once, lists the hits and honours the exclusions', async () => {
  const { page, errors } = await openShell(session)
  const en = catalog('en')
  await page.goto(`${session.origin}/discovery?q=%20report%20#top`)
  await page.waitForSelector('[data-testid="discovery-shown"]')
  // The old address leads to the settings' search section; the query is used once and then dropped.
  await page.waitForURL((u) => u.pathname === '/settings/discovery' && u.search === '')
  assert.equal(await page.inputValue('[data-testid="discovery-query"]'), 'report')
  assert.deepEqual(await hitPaths(page), [
    `${tree}/Private/report-secret.txt`, `${tree}/Projects/Report 2024.txt`, `${tree}/Projects/report-draft.md`, `${tree}/reports`,
  ])
  const engine = en.platform.linux.discovery.engines.spotlight
  assert.equal((await page.textContent('[data-testid="discovery-shown"]')).trim(), `4 shown · 4 total · ${engine}`)
  assert.equal((await page.textContent('[data-engine="everything"] strong')).trim(), engine)

  await page.fill('[data-testid="discovery-blacklist"]', `${tree}/Private\n\n${tree}/Private/\n`)
  await page.click('[data-testid="discovery-blacklist-save"]')
  await page.waitForFunction(() => document.querySelector('[data-testid="discovery-blacklist-count"]')?.textContent?.startsWith('1'))
  assert.equal(await page.inputValue('[data-testid="discovery-blacklist"]'), `${tree}/Private`)
  await page.click('[data-testid="discovery-submit"]')
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="discovery-view"] .hit').length === 3)
  assert.ok(!(await hitPaths(page)).some((p) => p.includes('/Private/')))

  await page.fill('[data-testid="discovery-query"]', 'no-such-name')
  await page.press('[data-testid="discovery-query"]', 'Enter')
  await page.waitForSelector('[data-testid="discovery-no-hits"]')
  assert.ok((await page.textContent('[data-testid="discovery-no-hits"]')).includes(`(${engine} · 0 total)`))

  // The backup card turns the fallback on; the first card turns it off again.
  const cardStatus = (text) =>
    page.waitForFunction((t) => document.querySelector('[data-engine="fallback"] .muted')?.textContent?.trim() === t, text.replace('{engine}', engine))
  await page.click('[data-engine="fallback"]')
  await cardStatus(en.discovery.fallbackStandby)
  await page.click('[data-engine="everything"]')
  await cardStatus(en.discovery.fallbackOff)
  assert.deepEqual(errors, [])
  await page.close()
})

// Searches from a fresh load of the settings' search section: the explorer has not been shown since.
async function searchFresh(page, q) {
  await page.goto(`${session.origin}/settings/discovery?q=${encodeURIComponent(q)}`)
  await page.waitForSelector('[data-testid="discovery-shown"]')
}
const hitRow = (p) => `[data-testid="discovery-view"] .hit[data-path=${JSON.stringify(p)}]`
const tabPaths = (page) => page.$$eval('[data-tab-group-index]', (tabs) => tabs.map((t) => t.dataset.entryPath))

test('opening a hit shows it in the explorer, also on a first visit, and a right click opens the explorer menu', async () => {
  const { page, errors } = await openShell(session)
  const en = catalog('en')
  const target = `${tree}/Projects/zz-target.txt`

  // The settings' section is the probe of the engines; rows draw the icon the host gives for the hit.
  await searchFresh(page, 'zz-target')
  assert.equal((await page.textContent('[data-testid="discovery-title"]')).trim(), en.discovery.testTitle)
  await page.waitForSelector(`${hitRow(target)} .hit-icon img[src^="data:image/"]`)
  assert.equal(await page.$eval(hitRow(target), (r) => r.dataset.kind), 'file')

  // A file hit: its folder in the explorer, the file selected and scrolled into view.
  await page.dblclick(hitRow(target))
  await page.waitForURL((u) => u.pathname === '/navigator')
  await waitForLocation(page, `${tree}/Projects`)
  const selected = `[data-pane="primary"] [data-entry-path=${JSON.stringify(target)}][aria-selected="true"]`
  await page.waitForSelector(selected)
  await page.waitForFunction((sel) => {
    const row = document.querySelector(sel)?.getBoundingClientRect()
    const list = document.querySelector('[data-tour-id="tour-navigator-list"]')?.getBoundingClientRect()
    return !!row && !!list && row.top >= list.top && row.bottom <= list.bottom
  }, selected)
  await page.screenshot({ path: artifactPath('discovery-reveal-file.png') })

  // A folder hit opens a tab of its own once; opened again later, that tab is focused and none is added.
  await searchFresh(page, 'reports')
  await page.dblclick(hitRow(`${tree}/reports`))
  await waitForLocation(page, `${tree}/reports`)
  const tabs = await tabPaths(page)
  assert.ok(tabs.includes(`${tree}/reports`), JSON.stringify(tabs))
  await page.click(`[data-tab-group-index][data-entry-path=${JSON.stringify(`${tree}/Projects`)}]`)
  await waitForLocation(page, `${tree}/Projects`)
  await searchFresh(page, 'reports')
  await page.press(hitRow(`${tree}/reports`), 'Enter')
  await waitForLocation(page, `${tree}/reports`)
  assert.deepEqual(await tabPaths(page), tabs)
  assert.equal(await page.$eval(`[data-tab-group-index][data-entry-path=${JSON.stringify(`${tree}/reports`)}]`, (t) => t.getAttribute('aria-selected')), 'true')

  // The explorer's menu for the hit, with the favorites read: the folder is one.
  const toggled = await ipc(page, 'favorites_toggle', { path: `${tree}/reports`, isDir: true })
  assert.ok(toggled.ok, JSON.stringify(toggled))
  await searchFresh(page, 'reports')
  await page.click(hitRow(`${tree}/reports`), { button: 'right' })
  await page.waitForSelector('#qfd-context-menu [data-menu-id="toggleFavorite"]')
  assert.equal((await page.textContent('#qfd-context-menu [data-menu-id="toggleFavorite"]')).trim(), en.contextMenu.removeFavorite)
  assert.ok(await page.$('#qfd-context-menu [data-menu-id="openInSecondPane"]'))
  assert.equal(await page.$eval(hitRow(`${tree}/reports`), (r) => r.classList.contains('selected')), true)
  await page.screenshot({ path: artifactPath('discovery-hit-menu.png') })
  await page.keyboard.press('Escape')
  await page.waitForSelector('#qfd-context-menu', { state: 'detached' })
  assert.deepEqual(errors, [])
  await page.close()
})

test('a hit deleted from its own menu leaves the hits, and the count with it', async () => {
  const { page, errors } = await openShell(session)
  const engine = catalog('en').platform.linux.discovery.engines.spotlight
  const victim = `${tree}/Projects/report-draft.md`
  await searchFresh(page, 'report')
  await page.waitForSelector(hitRow(victim))
  const before = await hitPaths(page)
  // The total counts what the exclusions of the first test hide as well.
  const shownText = async () => (await page.textContent('[data-testid="discovery-shown"]')).trim()
  const total = Number((await shownText()).match(/(\d+) total/)[1])
  await page.click(hitRow(victim), { button: 'right' })
  await page.click('#qfd-context-menu [role="menuitem"][data-menu-id="delete"]')
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForSelector(hitRow(victim), { state: 'detached' })
  assert.ok(!fs.existsSync(victim))
  assert.deepEqual(await hitPaths(page), before.filter((p) => p !== victim))
  assert.equal(await shownText(), `${before.length - 1} shown · ${total - 1} total · ${engine}`)
  assert.deepEqual(errors, [])
  await page.close()
})
