// The explorer's texts and small controls in chromium over qfd-bridge, on a fixture in the private home:
// counts and sizes in the interface language's number forms, the count beside the location under a search
// and drill-through, the Group by menu, dimmed hidden items, the drop hint, and the toolbar's labels in
// German and French at 1400 px.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, ipc, openShell, settled, startSession, typeAddress, waitForLocation } from './harness.mjs'

let session, page, errors, fx

const LIST = '[data-tour-id="tour-navigator-list"]'
const row = (p) => `${LIST} .row[data-entry-path=${JSON.stringify(p)}]`
const countText = () => page.textContent('#qfd-navigator-count')
const GREETING = 'Grüße aus München.md'

before(async () => {
  session = await startSession()
  ;({ page, errors } = await openShell(session))
  const home = (await ipc(page, 'navigator_default_path')).value
  fx = path.join(home, 'texts')
  fs.mkdirSync(path.join(fx, 'notes', 'Reisen'), { recursive: true })
  fs.writeFileSync(path.join(fx, 'notes', 'Reisen', GREETING), 'Servus')
  fs.writeFileSync(path.join(fx, '.secret'), 's')
  fs.writeFileSync(path.join(fx, 'plain.txt'), 'p')
  // Hidden by the folder's ".hidden" list, as the desktop's file managers read it.
  fs.writeFileSync(path.join(fx, 'listed.txt'), 'l')
  fs.writeFileSync(path.join(fx, '.hidden'), 'listed.txt\n')
  fs.writeFileSync(path.join(fx, 'sized.bin'), Buffer.alloc(1536))
  // Two folders of 600 files: drill-through one level deep lists them and their 1,200 files, far more rows
  // than the folder's own two.
  for (const dir of ['a', 'b']) {
    fs.mkdirSync(path.join(fx, 'drill', dir), { recursive: true })
    for (let i = 0; i < 600; i++) fs.writeFileSync(path.join(fx, 'drill', dir, `f${String(i).padStart(3, '0')}.txt`), '')
  }
  await page.setViewportSize({ width: 1400, height: 860 })
  await page.reload()
  await page.waitForSelector('#qfd-sidenav')
  const hint = await page.$('.qfd-hint-dismiss')
  if (hint) await hint.click()
})

after(async () => {
  assert.deepEqual(errors, [])
  await session?.close()
})

test('the count beside the location counts the rows below it: search results and drill-through rows', async () => {
  await typeAddress(page, fx)
  await waitForLocation(page, fx)
  assert.equal(await countText(), '4 items')

  // The search maps case only: the capital umlaut finds the name, the letter without its mark does not.
  const hit = row(path.join(fx, 'notes', 'Reisen', GREETING))
  await page.fill('#navigator-folder-filter', 'MÜNCHEN')
  await page.waitForSelector(hit)
  await page.waitForFunction(() => document.querySelector('#qfd-navigator-count')?.textContent === '1 result')
  // The hit's folder is shown up to its own name, and whole as the tooltip.
  const sub = await page.$eval(`${hit} .sub`, (el) => ({ text: el.textContent.trim(), title: el.getAttribute('title').split('\n')[0] }))
  assert.deepEqual(sub, { text: path.join(fx, 'notes', 'Reisen'), title: path.join(fx, 'notes', 'Reisen') })
  // One clear button: the box's own, and no second one drawn by the engine.
  assert.equal(await page.$$eval('.qfd-folder-search button, .qfd-folder-search input[type="search"]', (els) => els.length), 1)
  await page.fill('#navigator-folder-filter', 'MUNCHEN')
  await page.waitForFunction(() => document.querySelector('#qfd-navigator-count')?.textContent === '0 results')
  assert.equal(await page.$(hit), null)
  await page.click('.qfd-folder-search .qfd-search-clear')
  await page.waitForFunction(() => document.querySelector('#qfd-navigator-count')?.textContent === '4 items')

  await typeAddress(page, path.join(fx, 'drill'))
  await waitForLocation(page, path.join(fx, 'drill'))
  await page.click('#navigator-drill-menu > button')
  assert.equal((await page.textContent('#navigator-drill-menu [data-drill-depth="1"]')).trim(), '1 level')
  assert.equal((await page.textContent('#navigator-drill-menu [data-drill-depth="2"]')).trim(), '2 levels')
  await page.click('#navigator-drill-menu [data-drill-depth="1"]')
  await page.waitForFunction(() => document.querySelector('#qfd-navigator-count')?.textContent === '1,202 items')
  await page.click('#navigator-drill-menu > button')
  await page.click('#navigator-drill-menu [role="menuitemradio"]:first-child')
  await page.waitForFunction(() => document.querySelector('#qfd-navigator-count')?.textContent === '2 items')
})

test('sizes and counts follow the interface language', async () => {
  const sized = row(path.join(fx, 'sized.bin'))
  const cases = [
    ['en', '1.5\u00a0KiB', '4 items'],
    ['de', '1,5\u00a0KiB', '4 Elemente'],
    ['fr', '1,5\u00a0Kio', '4 éléments'],
  ]
  for (const [lang, size, count] of cases) {
    await ipc(page, 'settings_set', { patch: { 'core.language': lang } })
    await page.reload()
    await page.waitForSelector('#qfd-sidenav')
    await typeAddress(page, fx)
    await waitForLocation(page, fx)
    await page.waitForSelector(sized)
    assert.equal(await page.textContent(`${sized} .cell-size`), size, lang)
    assert.equal(await countText(), count, lang)
  }
  await ipc(page, 'settings_set', { patch: { 'core.language': 'en' } })
  await page.reload()
  await page.waitForSelector('#qfd-sidenav')
})

test('a Group by choice closes the menu and is marked when it opens again; shown hidden items are dimmed', async () => {
  await typeAddress(page, fx)
  await waitForLocation(page, fx)
  await page.click('#navigator-group-menu > button')
  await page.click('#navigator-group-menu [role="menuitemradio"]:has-text("Type")')
  await page.waitForSelector('#navigator-group-menu [role="menu"]', { state: 'detached' })
  await page.waitForSelector(`${LIST} .group-header`)
  await page.click('#navigator-group-menu > button')
  const marks = await page.$$eval('#navigator-group-menu [role="menuitemradio"]', (items) =>
    items.map((el) => [el.textContent.trim(), getComputedStyle(el, '::before').content]).filter(([, mark]) => mark !== 'none'),
  )
  assert.deepEqual(marks, [
    ['Type', '"✓"'],
    ['Ascending', '"✓"'],
  ])
  await page.keyboard.press('Escape')
  await page.waitForSelector('#navigator-group-menu [role="menu"]', { state: 'detached' })
  await page.click('#navigator-group-menu > button')
  await page.click('#navigator-group-menu [role="menuitemradio"]:has-text("None")')
  await page.waitForSelector(`${LIST} .group-header`, { state: 'detached' })

  const secret = row(path.join(fx, '.secret'))
  const opacityOf = (sel) => page.$eval(`${sel} .name`, (el) => Number(getComputedStyle(el.closest('.row > *')).opacity))
  await page.click('#navigator-show-hidden')
  await page.waitForSelector(secret)
  assert.ok((await opacityOf(secret)) < 1, 'the hidden item is dimmed')
  assert.ok((await opacityOf(row(path.join(fx, 'listed.txt')))) < 1, 'the item named in ".hidden" is dimmed')
  await page.screenshot({ path: artifactPath('explorer-hidden-dimmed.png') })
  assert.equal(await opacityOf(row(path.join(fx, 'plain.txt'))), 1)
  await page.click('#navigator-show-hidden')
  await page.waitForSelector(secret, { state: 'detached' })
  assert.equal(await page.$(row(path.join(fx, 'listed.txt'))), null)
})

test('the drop hint keeps "Move to" on one line and shows the folder at the end of its path', async () => {
  await typeAddress(page, fx)
  await waitForLocation(page, fx)
  const notes = row(path.join(fx, 'notes'))
  await page.waitForSelector(notes)
  await page.$eval(notes, (el) => {
    const dataTransfer = new DataTransfer()
    dataTransfer.setData('text/uri-list', 'file:///nowhere/x.txt')
    const box = el.getBoundingClientRect()
    el.dispatchEvent(new DragEvent('dragover', { dataTransfer, bubbles: true, cancelable: true, clientX: box.left + 40, clientY: box.top + 8 }))
  })
  await page.waitForSelector('.drop-hint')
  const hint = await page.$eval('.drop-hint', (el) => {
    const label = el.querySelector('.drop-hint-label')
    const target = el.querySelector('.drop-hint-target')
    const end = document.createRange()
    end.selectNodeContents(target)
    const text = end.getClientRects()
    return {
      labelLines: label.getClientRects().length,
      labelHeight: label.getBoundingClientRect().height,
      lineHeight: parseFloat(getComputedStyle(label).lineHeight) || 16,
      target: target.textContent,
      // The end of the path (the folder's name) lies inside the visible box.
      endVisible: text[text.length - 1].right <= target.getBoundingClientRect().right + 1 || target.scrollWidth <= target.clientWidth,
    }
  })
  await page.screenshot({ path: artifactPath('explorer-drop-hint.png') })
  assert.equal(hint.labelLines, 1)
  assert.ok(hint.labelHeight < hint.lineHeight * 1.5, `the label takes ${hint.labelHeight}px`)
  assert.equal(hint.target, path.join(fx, 'notes'))
  assert.ok(hint.endVisible, 'the folder name at the end of the path is shown')
  await page.$eval(notes, (el) => el.dispatchEvent(new DragEvent('dragleave', { bubbles: true, relatedTarget: document.body })))
  await page.waitForSelector('.drop-hint', { state: 'detached' })
})

test('German and French keep labels on the toolbar at 1400 px and show cut texts whole on hover', async () => {
  for (const lang of ['de', 'fr']) {
    await ipc(page, 'settings_set', { patch: { 'core.language': lang } })
    await page.reload()
    await page.waitForSelector('#qfd-sidenav')
    await typeAddress(page, fx)
    await waitForLocation(page, fx)
    await settled(page)
    await page.screenshot({ path: artifactPath(`toolbar-1400-${lang}.png`) })
    const bar = await page.evaluate(() => {
      const labels = [...document.querySelectorAll('.qfd-navtoolbar .qfd-tb-label')]
      const rows = new Set([...document.querySelectorAll('.qfd-navtoolbar-commands > *')].map((el) => Math.round(el.getBoundingClientRect().top)))
      return { shown: labels.filter((el) => el.offsetWidth > 0).length, all: labels.length, rows: rows.size }
    })
    assert.equal(bar.rows, 1, `${lang}: one row of commands`)
    assert.ok(bar.all > 0 && bar.shown >= bar.all / 2, `${lang}: ${bar.shown} of ${bar.all} labels shown`)
    // A type text the column cuts has its whole text as its tooltip.
    const folder = row(path.join(fx, 'notes'))
    const cell = await page.$eval(`${folder} .cell-type`, (el) => [el.textContent, el.getAttribute('title')])
    assert.deepEqual(cell, [catalog(lang).navigator.typeFolder, catalog(lang).navigator.typeFolder])
  }
  await ipc(page, 'settings_set', { patch: { 'core.language': 'en' } })
})
