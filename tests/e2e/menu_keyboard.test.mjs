// Menus and dialogs from the keyboard, in chromium over qfd-bridge: a toolbar menu opened with Enter, walked
// with the arrows, Home and End, closed with Escape and chosen from with Enter, the focus back on its button
// each time; the explorer's context menu entered with the arrows; the tab menu's submenu opened with Right
// and closed with Left; and a delete question whose Tab stays
// inside it and whose Escape gives the focus back to the list, the file untouched on disk.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, ipc, openShell, settled, startSession, typeAddress, waitForLocation } from './harness.mjs'

let session, page, errors, fx

const LIST = '[data-tour-id="tour-navigator-list"]'
const row = (p) => `${LIST} .row[data-entry-path=${JSON.stringify(p)}]`
const VIEW = '#navigator-view-mode-menu'
const TRIGGER = `${VIEW} > button`

// What has the focus: its view mode, menu id or role and text, enough to tell the items apart.
const focusedItem = () =>
  page.evaluate(() => {
    const el = document.activeElement
    return el?.getAttribute('data-view-mode') ?? el?.getAttribute('data-menu-id') ?? `${el?.getAttribute('role')}:${el?.textContent?.trim()}`
  })
const triggerFocused = () => page.$eval(TRIGGER, (el) => document.activeElement === el)
const markFocus = () => page.evaluate(() => (window.__focusBefore = document.activeElement))
const focusIsBack = () => page.evaluate(() => !!window.__focusBefore && document.activeElement === window.__focusBefore)

before(async () => {
  session = await startSession()
  ;({ page, errors } = await openShell(session))
  const home = (await ipc(page, 'navigator_default_path')).value
  fx = path.join(home, 'keys')
  fs.mkdirSync(path.join(fx, 'Folder'), { recursive: true })
  fs.writeFileSync(path.join(fx, 'keep.txt'), 'k')
  await page.reload()
  await page.waitForSelector('#qfd-sidenav')
  const hint = await page.$('.qfd-hint-dismiss')
  if (hint) await hint.click()
  await typeAddress(page, fx)
  await waitForLocation(page, fx)
})

after(async () => {
  assert.deepEqual(errors, [])
  await session?.close()
})

test('a toolbar menu opened with Enter moves with the arrows, Home and End, closes with Escape and chooses with Enter', async () => {
  await page.focus(TRIGGER)
  await page.keyboard.press('Enter')
  await page.waitForSelector(`${VIEW} [role="menu"]`)
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-view-mode') === 'iconsExtraLarge')
  await page.keyboard.press('ArrowDown')
  assert.equal(await focusedItem(), 'iconsLarge')
  await page.keyboard.press('End')
  assert.equal(await focusedItem(), "menuitem:Remember this folder's view")
  await page.keyboard.press('ArrowDown')
  assert.equal(await focusedItem(), 'iconsExtraLarge', 'Down on the last item wraps to the first')
  await page.keyboard.press('ArrowUp')
  await page.keyboard.press('Home')
  assert.equal(await focusedItem(), 'iconsExtraLarge')
  await settled(page)
  await page.screenshot({ path: artifactPath('menu-keyboard-focus.png') })
  await page.keyboard.press('Escape')
  await page.waitForSelector(`${VIEW} [role="menu"]`, { state: 'detached' })
  assert.ok(await triggerFocused(), 'Escape gives the focus back to the button')

  await page.keyboard.press('Enter')
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-view-mode') === 'iconsExtraLarge')
  for (const key of ['End', 'ArrowUp', 'ArrowUp', 'ArrowUp']) await page.keyboard.press(key)
  assert.equal(await focusedItem(), 'details')
  await page.keyboard.press('Enter')
  await page.waitForSelector(`${VIEW} [role="menu"]`, { state: 'detached' })
  assert.ok(await triggerFocused(), 'a choice gives the focus back to the button')
  await page.keyboard.press('Enter')
  await page.waitForSelector(`${VIEW} [role="menuitemradio"][data-view-mode="details"][aria-checked="true"]`)
  await page.keyboard.press('Escape')
  await page.waitForSelector(`${VIEW} [role="menu"]`, { state: 'detached' })
})

test('the context menu of a row takes the arrows while the list has the focus, and Escape gives it back', async () => {
  await page.click(row(path.join(fx, 'keep.txt')))
  await markFocus()
  await page.click(row(path.join(fx, 'keep.txt')), { button: 'right' })
  await page.waitForSelector('#qfd-context-menu [role="menuitem"]')
  assert.ok(await focusIsBack(), 'a pointer-opened menu leaves the focus where it was')
  await page.keyboard.press('ArrowDown')
  const first = await page.$eval('#qfd-context-menu [role="menuitem"]:not(:disabled)', (el) => el.getAttribute('data-menu-id'))
  assert.equal(await focusedItem(), first)
  await page.keyboard.press('ArrowDown')
  assert.notEqual(await focusedItem(), first)
  await page.keyboard.press('Escape')
  await page.waitForSelector('#qfd-context-menu', { state: 'detached' })
  assert.ok(await focusIsBack(), 'the focus is back on what had it before the menu')
})

test('the tab menu opens its work-group submenu with Right and closes it with Left, back on its item', async () => {
  assert.equal((await ipc(page, 'work_groups_create', { name: 'Elsewhere' })).ok, true)
  // Opening the work-group menu reads the groups again; the tab menu offers the other ones.
  await page.click('#navigator-work-group-menu > button')
  await page.waitForSelector('#navigator-work-group-menu [data-work-group-id]:not(:disabled)')
  await page.keyboard.press('Escape')
  await page.waitForSelector('#navigator-work-group-menu [role="menu"]', { state: 'detached' })
  await page.click('[data-tab-group-index="0"]', { button: 'right' })
  await page.waitForSelector('#navigator-tab-context-menu')
  await page.keyboard.press('ArrowUp')
  const send = (await page.textContent('#navigator-tab-context-menu [aria-haspopup="menu"]')).trim()
  assert.equal(await focusedItem(), `menuitem:${send}`)
  await page.keyboard.press('ArrowRight')
  await page.waitForFunction(() => document.getElementById('navigator-tab-send-submenu')?.contains(document.activeElement))
  const group = (await page.textContent('#navigator-tab-send-submenu [role="menuitem"]')).trim()
  assert.equal(await focusedItem(), `menuitem:${group}`)
  await page.keyboard.press('ArrowLeft')
  await page.waitForSelector('#navigator-tab-send-submenu', { state: 'detached' })
  assert.equal(await focusedItem(), `menuitem:${send}`)
  await page.keyboard.press('Escape')
  await page.waitForSelector('#navigator-tab-context-menu', { state: 'detached' })
  assert.ok(await page.$eval('[data-tab-group-index="0"]', (el) => document.activeElement === el), 'the focus is back on the tab')
})

test('the delete question keeps Tab inside and gives the focus back to the list when Escape refuses it', async () => {
  const file = path.join(fx, 'keep.txt')
  await page.click(row(file))
  await markFocus()
  await page.keyboard.press('Delete')
  await page.waitForSelector('#qfd-confirm-dialog')
  await page.waitForFunction(() => document.getElementById('qfd-confirm-dialog')?.contains(document.activeElement))
  const seen = new Set()
  for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key)
    const where = await page.evaluate(() => {
      const el = document.activeElement
      return document.getElementById('qfd-confirm-dialog')?.contains(el) ? el.id || el.outerHTML.slice(0, 40) : null
    })
    assert.ok(where, `${key} left the dialog`)
    seen.add(where)
  }
  assert.ok(seen.has('qfd-confirm-dialog-ok') && seen.has('qfd-confirm-dialog-cancel'), [...seen].join(', '))
  await page.keyboard.press('Escape')
  await page.waitForSelector('#qfd-confirm-dialog', { state: 'detached' })
  assert.ok(await focusIsBack(), 'the focus is back on the list')
  assert.ok(fs.existsSync(file), 'Escape deleted nothing')
})
