// The explorer list in chromium over qfd-bridge, on a folder tree the test builds in the private home:
// navigating, sorting, view modes, keyboard selection, type-ahead, marquee and the virtual window.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, ipc, openShell, settled, startSession, until } from './harness.mjs'

let session
let fixture
let page
let errors

const LIST = '[data-tour-id="tour-navigator-list"]'
const rowNames = () =>
  page.$$eval(`${LIST} .row[data-entry-path] .name`, (els) => els.map((e) => e.textContent.trim()))
const selectedNames = () =>
  page.$$eval(`${LIST} .row--selected .name`, (els) => els.map((e) => e.textContent.trim()))
const locationText = () => page.textContent('[data-testid="primary-location"]')

async function waitForLocation(p) {
  await page.waitForFunction((want) => document.querySelector('[data-testid="primary-location"]')?.textContent === want, p)
  await page.waitForFunction(() => document.querySelector('[data-tour-id="tour-navigator-list"]')?.getAttribute('aria-busy') === 'false')
}

async function waitForSetting(key, value) {
  await until(async () => (await ipc(page, 'settings_get')).value.values[key] === value, `${key} saved as ${value}`)
}

before(async () => {
  session = await startSession()
  const { page: p, errors: e } = await openShell(session)
  page = p
  errors = e
  const home = (await ipc(page, 'navigator_default_path')).value
  fixture = path.join(home, 'Fixture')
  fs.mkdirSync(path.join(fixture, 'Alpha', 'inner'), { recursive: true })
  fs.mkdirSync(path.join(fixture, 'beta'))
  fs.writeFileSync(path.join(fixture, 'Alpha', 'inner', 'deep.txt'), 'deep')
  fs.writeFileSync(path.join(fixture, 'gamma.md'), 'x'.repeat(5000))
  fs.writeFileSync(path.join(fixture, 'Delta.txt'), 'd')
  fs.writeFileSync(path.join(fixture, 'epsilon.png'), 'p'.repeat(300))
  fs.writeFileSync(path.join(fixture, 'Gimel.txt'), 'g'.repeat(20))
  const many = path.join(fixture, 'many')
  fs.mkdirSync(many)
  for (let i = 0; i < 3000; i++) fs.writeFileSync(path.join(many, `item-${String(i).padStart(4, '0')}.txt`), '')
  await page.reload()
  await waitForLocation(home)
  // The first visit's hint sits over the list's lower corner, where the marquee test starts: put it away
  // as a user would.
  const hint = await page.$('.qfd-hint-dismiss')
  if (hint) await hint.click()
})

after(async () => session?.close())

test('navigates into folders by double click and Enter, and back up', async () => {
  await page.dblclick(`${LIST} .row[data-entry-path="${fixture}"]`)
  await waitForLocation(fixture)
  assert.deepEqual(await rowNames(), ['Alpha', 'beta', 'many', 'Delta.txt', 'epsilon.png', 'gamma.md', 'Gimel.txt'])
  await page.click(`${LIST} .row[data-entry-path="${path.join(fixture, 'Alpha')}"]`)
  await page.keyboard.press('Enter')
  await waitForLocation(path.join(fixture, 'Alpha'))
  assert.deepEqual(await rowNames(), ['inner'])
  await page.keyboard.press('Alt+ArrowUp')
  await waitForLocation(fixture)
  fs.mkdirSync(path.join(fixture, 'Alpha', 'made-later'))
  await page.dblclick(`${LIST} .row[data-entry-path="${path.join(fixture, 'Alpha')}"]`)
  await waitForLocation(path.join(fixture, 'Alpha'))
  assert.deepEqual(await rowNames(), ['inner'], 'a folder listed moments ago is shown from the cache')
  await page.keyboard.press('F5')
  await page.waitForFunction(() => document.querySelectorAll('[data-tour-id="tour-navigator-list"] .row[data-entry-path]').length === 2)
  assert.deepEqual(await rowNames(), ['inner', 'made-later'])
  await page.keyboard.press('Alt+ArrowUp')
  await waitForLocation(fixture)
  assert.deepEqual(errors, [])
})

test('sorts by the details header and saves the choice', async () => {
  await page.click(`${LIST} .col-button[data-column="size"]`)
  assert.equal(await page.getAttribute(`${LIST} .col-button[data-column="size"]`, 'aria-sort'), 'ascending')
  assert.deepEqual(await rowNames(), ['Alpha', 'beta', 'many', 'Delta.txt', 'Gimel.txt', 'epsilon.png', 'gamma.md'])
  await page.click(`${LIST} .col-button[data-column="size"]`)
  assert.equal(await page.getAttribute(`${LIST} .col-button[data-column="size"]`, 'aria-sort'), 'descending')
  assert.deepEqual(await rowNames(), ['many', 'beta', 'Alpha', 'gamma.md', 'epsilon.png', 'Gimel.txt', 'Delta.txt'])
  await waitForSetting('core.navigatorSortColumn', 'size')
  await waitForSetting('core.navigatorSortDirection', 'desc')
  await page.click(`${LIST} .col-button[data-column="name"]`)
  assert.deepEqual(await rowNames(), ['Alpha', 'beta', 'many', 'Delta.txt', 'epsilon.png', 'gamma.md', 'Gimel.txt'])
})

test('switches view modes with Ctrl and the wheel, and keeps the mode across a reload', async () => {
  const list = await page.$(LIST)
  await list.hover()
  await page.keyboard.down('Control')
  await page.mouse.wheel(0, -100)
  await page.keyboard.up('Control')
  await page.waitForSelector(`${LIST}.list--icons-medium`)
  assert.equal(await page.$(`${LIST} .list-header`), null, 'icon views have no details header')
  assert.equal(await page.getAttribute(LIST, 'role'), 'listbox')
  await page.keyboard.down('Control')
  await page.mouse.wheel(0, -100)
  await page.keyboard.up('Control')
  await page.waitForSelector(`${LIST}.list--icons-large`)
  await waitForSetting('core.navigatorViewMode', 'iconsLarge')
  await page.reload()
  await page.waitForSelector(`${LIST}.list--icons-large`)
  await ipc(page, 'settings_set', { patch: { 'core.navigatorViewMode': 'details' } })
  await page.reload()
  await page.waitForSelector(`${LIST}.list--details`)
})

test('moves the selection with the arrow keys, extends it with Shift, and finds rows by typing', async () => {
  await waitForLocation(fixture) // a reload restores the saved tab, which shows the fixture
  await page.focus(LIST)
  await page.keyboard.press('ArrowDown')
  assert.deepEqual(await selectedNames(), ['Alpha'])
  await page.keyboard.press('ArrowDown')
  await page.keyboard.press('Shift+ArrowDown')
  assert.deepEqual(await selectedNames(), ['beta', 'many'])
  // The details grid's rows tell assistive technology which of them are selected, as the other views do.
  const ariaSelected = await page.$$eval(`${LIST} [role="row"][data-entry-path]`, (els) =>
    els.filter((e) => e.getAttribute('aria-selected') === 'true').map((e) => e.querySelector('.name').textContent.trim()),
  )
  assert.deepEqual(ariaSelected, ['beta', 'many'])
  assert.equal(await page.$$eval(`${LIST} [role="row"][data-entry-path]:not([aria-selected])`, (els) => els.length), 0)
  // Each press extends the range by one more row, and a plain arrow moves on from the row reached.
  await page.keyboard.press('Shift+ArrowDown')
  assert.deepEqual(await selectedNames(), ['beta', 'many', 'Delta.txt'])
  await page.keyboard.press('ArrowUp')
  assert.deepEqual(await selectedNames(), ['many'])
  await page.keyboard.press('ArrowUp')
  await page.keyboard.press('ArrowUp')
  assert.deepEqual(await selectedNames(), ['Alpha'])
  await page.keyboard.type('g')
  assert.deepEqual(await selectedNames(), ['gamma.md'])
  await page.keyboard.type('g')
  assert.deepEqual(await selectedNames(), ['Gimel.txt'], 'the same letter again cycles')
  // The type-ahead's idle second passes on the page's own clock: then a new word starts.
  const lastKey = await page.evaluate(() => performance.now())
  await page.waitForFunction((t) => performance.now() - t > 1200, lastKey)
  await page.keyboard.type('de')
  assert.deepEqual(await selectedNames(), ['Delta.txt'])
  await page.keyboard.press('Escape')
  assert.deepEqual(await selectedNames(), [])
  await page.click(`${LIST} .row[data-entry-path="${path.join(fixture, 'beta')}"]`)
  await page.click(`${LIST} .row[data-entry-path="${path.join(fixture, 'gamma.md')}"]`, { modifiers: ['Shift'] })
  assert.deepEqual(await selectedNames(), ['beta', 'many', 'Delta.txt', 'epsilon.png', 'gamma.md'])
  await page.click(`${LIST} .row[data-entry-path="${path.join(fixture, 'many')}"]`, { modifiers: ['Control'] })
  assert.deepEqual(await selectedNames(), ['beta', 'Delta.txt', 'epsilon.png', 'gamma.md'])
  // The status bar counts the folder and sums the selected files (1 + 300 + 5000 bytes), then the free space.
  await page.waitForFunction(() => / free$/.test(document.querySelector('#qfd-status-primary')?.textContent ?? ''))
  assert.match(await page.textContent('#qfd-status-primary'), /^3 folders · 4 files · 4 selected \(5\.2\u00a0KiB\) · \S+\u00a0\S+ free$/)
})

test('selects the rows a marquee drawn on the background touches', async () => {
  const box = await page.$eval(LIST, (el) => {
    const r = el.getBoundingClientRect()
    return { left: r.left, right: r.right, bottom: r.bottom }
  })
  const rowBox = async (name) =>
    page.$eval(`${LIST} .row[data-entry-path="${path.join(fixture, name)}"]`, (el) => {
      const r = el.getBoundingClientRect()
      return { top: r.top, bottom: r.bottom }
    })
  const delta = await rowBox('Delta.txt')
  const beta = await rowBox('beta')
  // From the empty space below the rows up into the middle of "beta".
  await page.mouse.move(box.right - 40, box.bottom - 10)
  await page.mouse.down()
  await page.mouse.move(box.right - 60, (delta.top + delta.bottom) / 2, { steps: 4 })
  await page.mouse.move(box.left + 20, (beta.top + beta.bottom) / 2, { steps: 4 })
  await page.mouse.up()
  assert.deepEqual(await selectedNames(), ['beta', 'many', 'Delta.txt', 'epsilon.png', 'gamma.md', 'Gimel.txt'])
  await page.mouse.click(box.right - 40, box.bottom - 10)
  assert.deepEqual(await selectedNames(), [], 'a plain click on the background clears the selection')
})

test('keeps the rendered rows bounded while scrolling a long folder', async () => {
  await page.dblclick(`${LIST} .row[data-entry-path="${path.join(fixture, 'many')}"]`)
  await waitForLocation(path.join(fixture, 'many'))
  const counts = []
  for (const fraction of [0, 0.25, 0.5, 0.75, 1]) {
    await page.$eval(LIST, (el, f) => (el.scrollTop = f * (el.scrollHeight - el.clientHeight)), fraction)
    await settled(page)
    counts.push(await page.$$eval(`${LIST} .row[data-entry-path]`, (els) => els.length))
  }
  assert.ok(Math.max(...counts) < 120, `rendered rows stay bounded: ${counts}`)
  const last = await page.$$eval(`${LIST} .row[data-entry-path] .name`, (els) => els.at(-1).textContent.trim())
  assert.equal(last, 'item-2999.txt')
  await page.focus(LIST)
  await page.keyboard.press('ArrowUp') // nothing selected: the last row
  assert.deepEqual(await selectedNames(), ['item-2999.txt'])
  await page.keyboard.type('item') // the first match is far above the rendered window
  await page.waitForFunction(() => document.querySelector('[data-tour-id="tour-navigator-list"] .row--selected .name')?.textContent === 'item-0000.txt')
  await page.keyboard.press('Alt+ArrowUp')
  await waitForLocation(fixture)
  await page.screenshot({ path: artifactPath('explorer-listing.png') })
  assert.deepEqual(errors, [])
})

test('rows reused while scrolling show their own entries and do not keep focus for another entry', async () => {
  const many = path.join(fixture, 'many')
  const item = (i) => `item-${String(i).padStart(4, '0')}.txt`
  const rendered = () =>
    page.$$eval(`${LIST} .row[data-entry-path]`, (els) => els.map((e) => [e.dataset.entryPath, e.querySelector('.name').textContent.trim()]))
  const focusedPath = () => page.evaluate(() => document.activeElement?.dataset?.entryPath ?? document.activeElement?.getAttribute('data-tour-id'))
  await page.dblclick(`${LIST} .row[data-entry-path="${many}"]`)
  await waitForLocation(many)
  await page.click(`${LIST} .row[data-entry-path="${path.join(many, item(10))}"]`)
  assert.equal(await focusedPath(), path.join(many, item(10)))

  // A small scroll keeps the focused row on its entry; the rows stay consecutive and consistent.
  await page.$eval(LIST, (el) => (el.scrollTop += 96))
  await settled(page)
  assert.equal(await focusedPath(), path.join(many, item(10)))

  for (const fraction of [0.5, 0.5004, 0.2, 1]) {
    await page.$eval(LIST, (el, f) => (el.scrollTop = f * (el.scrollHeight - el.clientHeight)), fraction)
    await settled(page)
    const rows = await rendered()
    const first = Number(/item-(\d+)/.exec(rows[0][1])[1])
    assert.deepEqual(rows, rows.map((_, i) => [path.join(many, item(first + i)), item(first + i)]), `rows at ${fraction}`)
    assert.equal(await focusedPath(), 'tour-navigator-list', `focus after the jump to ${fraction}`)
  }
  await page.keyboard.press('Alt+ArrowUp')
  await waitForLocation(fixture)
  assert.deepEqual(errors, [])
})
