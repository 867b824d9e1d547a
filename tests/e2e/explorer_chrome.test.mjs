// The explorer's chrome around the list, in chromium over qfd-bridge: each tab's own scroll position,
// files dropped on tabs, crumbs and places rows, the crumb's menu, View settings, the second pane's own
// back button and address, its columns, and opening the folder of a search hit. Every drop is checked
// on disk.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, ipc, openShell, startSession, typeAddress, until, waitForLocation } from './harness.mjs'

let session, page, errors, home, fx

const LIST = '[data-tour-id="tour-navigator-list"]'
const row = (p) => `${LIST} .row[data-entry-path=${JSON.stringify(p)}]`
const tab = (i) => `[data-tab-group-index="${i}"]`

const scrollTop = () => page.$eval(LIST, (el) => el.scrollTop)

// A file list from another program, dragged over and dropped on an element.
async function dropFiles(selector, files) {
  const list = files.map((f) => 'file://' + encodeURI(f)).join('\r\n')
  await page.$eval(
    selector,
    (el, uris) => {
      const dataTransfer = new DataTransfer()
      dataTransfer.setData('text/uri-list', uris)
      el.dispatchEvent(
        new DragEvent('dragover', {
          dataTransfer,
          bubbles: true,
          cancelable: true,
        }),
      )
      el.dispatchEvent(
        new DragEvent('drop', {
          dataTransfer,
          bubbles: true,
          cancelable: true,
        }),
      )
    },
    list,
  )
}

function source(name) {
  const p = path.join(fx, 'incoming', name)
  fs.writeFileSync(p, name)
  return p
}

before(async () => {
  session = await startSession()
  ;({ page, errors } = await openShell(session))
  home = (await ipc(page, 'navigator_default_path')).value
  fx = path.join(home, 'chrome')
  for (const d of ['many/sub', 'other', 'target/inner', 'incoming']) fs.mkdirSync(path.join(fx, d), { recursive: true })
  for (let i = 0; i < 150; i++) fs.writeFileSync(path.join(fx, 'many', `f${String(i).padStart(3, '0')}.txt`), 'x')
  fs.writeFileSync(path.join(fx, 'target', 'inner', 'deep-hit.txt'), 'd')
  await page.reload()
  await page.waitForSelector('#qfd-sidenav')
  const hint = await page.$('.qfd-hint-dismiss')
  if (hint) await hint.click()
  await page.click('#navigator-view-mode-menu > button')
  await page.click('#navigator-view-mode-menu [data-view-mode="details"]')
})

after(async () => {
  assert.deepEqual(errors, [])
  await session?.close()
})

test('each tab keeps its own scroll position; a folder opened inside a tab starts at the top', async () => {
  const many = path.join(fx, 'many')
  const other = path.join(fx, 'other')
  await typeAddress(page, many)
  await waitForLocation(page, many)
  await page.$eval(LIST, (el) => (el.scrollTop = 1500))
  await until(async () => (await scrollTop()) === 1500, 'the list to scroll')

  await page.click('[data-tab-new]')
  await typeAddress(page, other)
  await waitForLocation(page, other)
  assert.equal(await scrollTop(), 0)

  await page.click(tab(0))
  await waitForLocation(page, many)
  await until(async () => Math.abs((await scrollTop()) - 1500) <= 1, 'the first tab to scroll back where it was')

  await page.click(tab(1))
  await waitForLocation(page, other)
  await until(async () => (await scrollTop()) === 0, 'the second tab at the top')

  await page.click(tab(0))
  await waitForLocation(page, many)
  await until(async () => Math.abs((await scrollTop()) - 1500) <= 1, 'the first tab again')
  await typeAddress(page, path.join(many, 'sub'))
  await waitForLocation(page, path.join(many, 'sub'))
  assert.equal(await scrollTop(), 0)
})

test('files dropped on a tab, a crumb and a places row land in that folder', async () => {
  const many = path.join(fx, 'many')
  const other = path.join(fx, 'other')
  const target = path.join(fx, 'target')
  await page.click(tab(0))
  await typeAddress(page, many)
  await waitForLocation(page, many)

  // Hovering files over a tab that is not current highlights it and switches to it after a moment.
  await page.$eval(tab(1), (el) => {
    const dataTransfer = new DataTransfer()
    dataTransfer.setData('text/uri-list', 'file:///nowhere/x.txt')
    el.dispatchEvent(
      new DragEvent('dragover', {
        dataTransfer,
        bubbles: true,
        cancelable: true,
      }),
    )
  })
  assert.ok(await page.$(`${tab(1)}.file-drop`), 'the tab is highlighted')
  await page.waitForSelector(`${tab(1)}[aria-selected="true"]`)
  await waitForLocation(page, other)

  // A drop on the tab that is not current moves the files into its folder and makes it current.
  await page.click(tab(0))
  await waitForLocation(page, many)
  const onTab = source('on-tab.txt')
  await dropFiles(tab(1), [onTab])
  await until(() => fs.existsSync(path.join(other, 'on-tab.txt')), 'the file dropped on the tab')
  assert.ok(!fs.existsSync(onTab))
  await page.waitForSelector(`${tab(1)}[aria-selected="true"]`)
  await waitForLocation(page, other)
  await page.waitForSelector(row(path.join(other, 'on-tab.txt')))
  await page.waitForFunction(() => [...document.querySelectorAll('.qfd-toast-text')].some((e) => /other/.test(e.textContent)))

  // A crumb of a folder above the current one.
  await typeAddress(page, path.join(target, 'inner'))
  await waitForLocation(page, path.join(target, 'inner'))
  const crumb = `#navigator-crumb-menu [data-crumb-path=${JSON.stringify(target)}]`
  await page.$eval(crumb, (el) => {
    const dataTransfer = new DataTransfer()
    dataTransfer.setData('text/uri-list', 'file:///nowhere/x.txt')
    el.dispatchEvent(
      new DragEvent('dragover', {
        dataTransfer,
        bubbles: true,
        cancelable: true,
      }),
    )
  })
  assert.ok(await page.$(`${crumb}.qfd-crumb--drop`), 'the crumb is highlighted')
  const onCrumb = source('on-crumb.txt')
  await dropFiles(crumb, [onCrumb])
  await until(() => fs.existsSync(path.join(target, 'on-crumb.txt')), 'the file dropped on the crumb')
  // The root crumb takes nothing.
  const onRoot = source('on-root.txt')
  await dropFiles('#navigator-crumb-menu [data-crumb-path="qfd://guide"]', [onRoot])

  // A favorite folder in the places menu; the menu closes after the drop.
  await ipc(page, 'favorites_toggle', { path: target, isDir: true })
  await page.click('#navigator-places-menu > button')
  const place = `#navigator-places-menu [role="menuitem"][data-entry-path=${JSON.stringify(target)}]`
  await page.waitForSelector(place)
  const onPlace = source('on-place.txt')
  await dropFiles(place, [onPlace])
  await until(() => fs.existsSync(path.join(target, 'on-place.txt')), 'the file dropped on the places row')
  await page.waitForSelector('#navigator-places-menu [role="menu"]', {
    state: 'detached',
  })
  assert.ok(fs.existsSync(onRoot), 'nothing was dropped on the root crumb')
})

test('a right click on a crumb opens the menu of that folder; View settings opens its view properties', async () => {
  const target = path.join(fx, 'target')
  await typeAddress(page, path.join(target, 'inner'))
  await waitForLocation(page, path.join(target, 'inner'))
  await page.click(`#navigator-crumb-menu [data-crumb-path=${JSON.stringify(target)}]`, { button: 'right' })
  await page.waitForSelector('[role="menuitem"][data-menu-id="openInSecondPane"]')
  await page.screenshot({ path: artifactPath('explorer-crumb-menu.png') })
  assert.equal((await page.textContent('[role="menuitem"][data-menu-id="delete"]')).trim(), 'Delete')
  await page.click('[role="menuitem"][data-menu-id="properties"]')
  await page.waitForFunction(() => document.querySelector('[data-pane="properties"]')?.textContent.includes('target'))
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-pane="properties"]', { state: 'detached' })

  await page.click('#navigator-view-settings')
  await page.waitForSelector('[data-pane="properties"] #props-view-section')
  await page.waitForFunction(() => document.activeElement?.id === 'props-view-section')
  assert.ok((await page.textContent('[data-pane="properties"]')).includes('inner'))
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-pane="properties"]', { state: 'detached' })
})

test('the second pane has its own back button and address, shows its date column, and a search hit opens its folder', async () => {
  const target = path.join(fx, 'target')
  const second = '[data-testid="secondary-location"]'
  await typeAddress(page, fx)
  await waitForLocation(page, fx)
  await page.click('#navigator-dual-pane')
  await page.waitForFunction((p) => document.querySelector('[data-testid="secondary-location"]')?.textContent.trim() === p, fx)

  await page.click(second)
  await page.fill('[data-testid="secondary-address"]', '~/chrome/target')
  await page.press('[data-testid="secondary-address"]', 'Enter')
  await page.waitForFunction((p) => document.querySelector('[data-testid="secondary-location"]')?.textContent.trim() === p, target)
  await page.waitForSelector(`[data-pane="secondary"] .row[data-entry-path=${JSON.stringify(path.join(target, 'inner'))}]`)
  const cut = await page.$eval('[data-pane="secondary"]', (list) => {
    const box = list.getBoundingClientRect()
    const date = list.querySelector('.row .cell-modified').getBoundingClientRect()
    return date.right > box.left + list.clientWidth + 1
  })
  assert.equal(cut, false, 'the date column is inside the pane')
  await page.screenshot({
    path: artifactPath('explorer-dual-pane-header.png'),
  })
  await page.click('[data-testid="secondary-back"]')
  await page.waitForFunction((p) => document.querySelector('[data-testid="secondary-location"]')?.textContent.trim() === p, fx)
  assert.ok(await page.$('[data-testid="secondary-back"]:disabled'))
  await page.click('#navigator-dual-pane')

  await page.fill('#navigator-folder-filter', 'deep-hit')
  const hit = path.join(target, 'inner', 'deep-hit.txt')
  await page.waitForSelector(`${row(hit)} [data-open-folder]`)
  await page.click(`${row(hit)} [data-open-folder]`)
  await waitForLocation(page, path.join(target, 'inner'))
  await page.waitForSelector(`${row(hit)}.row--selected`)
})
