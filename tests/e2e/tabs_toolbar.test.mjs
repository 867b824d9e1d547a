// Tabs, the address bar, history and the in-folder search in chromium over qfd-bridge, on a fixture tree
// built here; the saved tabs are checked in the work-group document on disk.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { WAIT_MS, openShell, quiet, startSession } from './harness.mjs'

let session
let tree
let home
before(async () => {
  session = await startSession()
  // The tree lies in the session's private home, so that "%HOME%" reaches it.
  home = path.resolve(session.configDir, '..', '..')
  tree = path.join(home, 'tree')
  for (const dir of ['Alpha', 'Beta', 'Gamma/Sub']) fs.mkdirSync(path.join(tree, dir), { recursive: true })
  fs.writeFileSync(path.join(tree, 'Gamma', 'Sub', 'quarterly-report.txt'), 'numbers\n')
  fs.writeFileSync(path.join(tree, 'Beta', 'notes.md'), '# notes\n')
})
after(async () => session?.close())

const documentPath = () => path.join(session.configDir, 'work-groups.json')
const readDocument = () => JSON.parse(fs.readFileSync(documentPath(), 'utf8'))
const activeGroup = (doc) => doc.workGroups.find((g) => g.id === doc.activeWorkGroupId)
const savedPaths = (doc) => (activeGroup(doc)?.openState?.tabGroups ?? []).map((g) => g[0].path)

async function waitFor(check, what, timeout = WAIT_MS) {
  const start = Date.now()
  for (;;) {
    try {
      const value = check()
      if (value) return value
    } catch {
      /* not there yet */
    }
    if (Date.now() - start > timeout) assert.fail(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

async function typeAddress(page, text) {
  // A click on the breadcrumb row's empty end opens the address bar, unless it is open already (a new tab).
  await page.waitForSelector('#navigator-crumb-menu, #address-input')
  if (!(await page.$('#address-input'))) await page.click('#navigator-crumb-menu', { position: { x: 600, y: 8 } })
  await page.waitForSelector('#address-input')
  await page.fill('#address-input', text)
  await page.press('#address-input', 'Enter')
}

const lastCrumb = (page) => page.$$eval('#navigator-crumb-menu [data-crumb-path]', (els) => els.at(-1)?.getAttribute('data-crumb-path'))
const stripPaths = (page) => page.$$eval('[data-tab-group-index]', (els) => els.map((e) => e.getAttribute('data-entry-path')))
const currentTabPath = (page) => page.$eval('[data-tab-group-index][aria-selected="true"]', (e) => e.getAttribute('data-entry-path'))

test('tabs are saved into the work-group document and restored from it after a reload', async () => {
  let { page, errors } = await openShell(session)
  await page.waitForSelector('[data-tab-group-index]')
  await typeAddress(page, path.join(tree, 'Alpha'))
  await page.waitForFunction((p) => document.querySelector('[data-tab-group-index][aria-selected="true"]')?.getAttribute('data-entry-path') === p, path.join(tree, 'Alpha'))
  await page.click('[data-tab-new]')
  await waitFor(async () => (await stripPaths(page)).length === 2, 'a second tab')
  await typeAddress(page, path.join(tree, 'Beta'))
  const alpha = path.join(tree, 'Alpha')
  const beta = path.join(tree, 'Beta')
  await waitFor(() => JSON.stringify(savedPaths(readDocument())) === JSON.stringify([alpha, beta]), 'both tabs on disk')
  assert.equal(activeGroup(readDocument()).openState.currentTabGroupIndex, 1)

  // The document on disk is the source: with the page gone (it saves its tabs as it goes), change the
  // file, open the page again, and the strip follows it.
  // Hiding the page saves its tabs once more, which would land over the edit below: wait for what the page
  // has sent, then close it without that last save.
  await quiet(page)
  await page.evaluate(() => document.addEventListener('visibilitychange', (e) => e.stopImmediatePropagation(), true))
  await page.close()
  const doc = readDocument()
  const group = activeGroup(doc)
  group.openState.tabGroups.reverse()
  group.openState.tabGroups.push([{ id: 'tab-disk-1', name: 'Sub', path: path.join(tree, 'Gamma', 'Sub'), type: 'directory' }])
  group.openState.currentTabGroupIndex = 2
  fs.writeFileSync(documentPath(), JSON.stringify(doc, null, 2))
  ;({ page } = await openShell(session))
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.waitForSelector('[data-tab-group-index="2"]')
  assert.deepEqual(await stripPaths(page), [beta, alpha, path.join(tree, 'Gamma', 'Sub')])
  assert.equal(await currentTabPath(page), path.join(tree, 'Gamma', 'Sub'))
  await page.waitForFunction((p) => [...document.querySelectorAll('#navigator-crumb-menu [data-crumb-path]')].at(-1)?.getAttribute('data-crumb-path') === p, path.join(tree, 'Gamma', 'Sub'))

  // Closing a tab is saved too.
  await page.click('[data-tab-group-index="0"] .qfd-tab-close')
  await waitFor(() => JSON.stringify(savedPaths(readDocument())) === JSON.stringify([alpha, path.join(tree, 'Gamma', 'Sub')]), 'the closed tab gone on disk')
  assert.deepEqual(errors, [])
  await page.close()
})

test('the address bar strips quotes and expands variables; back and forward walk the history', async () => {
  const { page, errors } = await openShell(session)
  await page.waitForSelector('[data-tab-group-index]')
  const alpha = path.join(tree, 'Alpha')
  const gamma = path.join(tree, 'Gamma')
  await typeAddress(page, '"%HOME%/tree/Alpha"')
  await page.waitForFunction((p) => [...document.querySelectorAll('#navigator-crumb-menu [data-crumb-path]')].at(-1)?.getAttribute('data-crumb-path') === p, alpha)
  await typeAddress(page, `\u201c${gamma}\u201d`)
  await page.waitForFunction((p) => [...document.querySelectorAll('#navigator-crumb-menu [data-crumb-path]')].at(-1)?.getAttribute('data-crumb-path') === p, gamma)

  // A crumb's siblings menu lists the folders beside the next segment.
  const crumbs = await page.$$('#navigator-crumb-menu .qfd-crumb-chevron')
  await crumbs.at(-1).click()
  await page.waitForSelector('#navigator-crumb-siblings button')
  assert.deepEqual(await page.$$eval('#navigator-crumb-siblings button', (b) => b.map((x) => x.textContent.trim())), ['Sub'])
  await page.click('#navigator-crumb-siblings button')
  const sub = path.join(gamma, 'Sub')
  await page.waitForFunction((p) => [...document.querySelectorAll('#navigator-crumb-menu [data-crumb-path]')].at(-1)?.getAttribute('data-crumb-path') === p, sub)

  await page.click('#navigator-back')
  await page.waitForFunction((p) => [...document.querySelectorAll('#navigator-crumb-menu [data-crumb-path]')].at(-1)?.getAttribute('data-crumb-path') === p, gamma)
  await page.click('#navigator-back')
  await page.waitForFunction((p) => [...document.querySelectorAll('#navigator-crumb-menu [data-crumb-path]')].at(-1)?.getAttribute('data-crumb-path') === p, alpha)
  await page.click('#navigator-forward')
  await page.waitForFunction((p) => [...document.querySelectorAll('#navigator-crumb-menu [data-crumb-path]')].at(-1)?.getAttribute('data-crumb-path') === p, gamma)
  await page.click('#navigator-up')
  await page.waitForFunction((p) => [...document.querySelectorAll('#navigator-crumb-menu [data-crumb-path]')].at(-1)?.getAttribute('data-crumb-path') === p, tree)
  assert.equal(await lastCrumb(page), tree)
  assert.deepEqual(errors, [])
  await page.close()
})

test('the in-folder search finds a file below the folder', async () => {
  const { page, errors } = await openShell(session)
  await page.waitForSelector('[data-tab-group-index]')
  await typeAddress(page, tree)
  await page.waitForFunction((p) => [...document.querySelectorAll('#navigator-crumb-menu [data-crumb-path]')].at(-1)?.getAttribute('data-crumb-path') === p, tree)
  const answers = []
  page.on('response', async (response) => {
    if (response.url().endsWith('/ipc/navigator_search')) answers.push({ args: JSON.parse(response.request().postData()), body: await response.json() })
  })
  await page.fill('#navigator-folder-filter', 'quart')
  await page.type('#navigator-folder-filter', 'erly')
  // The delay between keystrokes is the unit tests' to check with a fake clock; here a loaded machine may
  // pause longer than it between two of them, so only prefixes of the word may have gone before.
  await waitFor(() => answers.some((a) => a.args.query === 'quarterly'), 'the search for the whole word')
  for (const a of answers) assert.ok('quarterly'.startsWith(a.args.query), `searched for ${a.args.query}`)
  const last = answers.find((a) => a.args.query === 'quarterly')
  assert.deepEqual(last.args, { path: tree, query: 'quarterly', showHidden: false })
  const found = path.join(tree, 'Gamma', 'Sub', 'quarterly-report.txt')
  assert.deepEqual(last.body.value.entries.map((e) => e.path), [found])
  // The hit replaces the folder's rows in the list; clearing the box brings the listing back.
  const rows = () => page.$$eval('[data-tour-id="tour-navigator-list"] .row[data-entry-path]', (els) => els.map((e) => e.getAttribute('data-entry-path')))
  await page.waitForFunction((p) => document.querySelectorAll('[data-tour-id="tour-navigator-list"] .row[data-entry-path]').length === 1 && document.querySelector('[data-tour-id="tour-navigator-list"] .row[data-entry-path]').getAttribute('data-entry-path') === p, found)
  await page.press('#navigator-folder-filter', 'Escape')
  assert.equal(await page.inputValue('#navigator-folder-filter'), '')
  await page.waitForFunction(() => document.querySelectorAll('[data-tour-id="tour-navigator-list"] .row[data-entry-path]').length === 3)
  assert.deepEqual(await rows(), ['Alpha', 'Beta', 'Gamma'].map((n) => path.join(tree, n)))
  assert.deepEqual(errors, [])
  await page.close()
})
