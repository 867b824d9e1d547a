// The discovery view in chromium over qfd-bridge, searching a locate database that the test builds with
// plocate's updatedb and hands to the back end through LOCATE_PATH.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { catalog, openShell, startSession } from './harness.mjs'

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
  const engine = en.discovery.engines.spotlight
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
  assert.match(await page.textContent('[data-testid="discovery-no-hits"]'), new RegExp(`\\(${engine} · 0 total\\)`))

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
