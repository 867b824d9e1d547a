// The window frame in chromium over qfd-bridge: languages, theme, side navigation and closing.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { catalog, ipc, openShell, startSession } from './harness.mjs'

let session
before(async () => {
  session = await startSession()
})
after(async () => session?.close())

const readSettings = () => JSON.parse(fs.readFileSync(path.join(session.configDir, 'settings.json'), 'utf8'))

test('every language renders the frame with no key showing', async () => {
  const { page, errors } = await openShell(session)
  for (const lang of ['en', 'zh-CN', 'zh-TW', 'ja', 'de', 'fr']) {
    await ipc(page, 'settings_set', { patch: { 'core.language': lang } })
    await page.reload()
    await page.waitForSelector('#qfd-sidenav [data-nav-id="navigator"]')
    assert.equal(await page.getAttribute('html', 'lang'), lang)
    const texts = catalog(lang)
    assert.equal((await page.textContent('[data-nav-id="navigator"]')).trim(), texts.nav.navigator)
    assert.equal(await page.getAttribute('#frame-tb-close', 'title'), texts.chrome.close)
    await page.waitForFunction(() => !document.querySelector('#qfd-status-health')?.textContent?.includes('…'))
    const keyLike = await page.evaluate(() => {
      const found = []
      // Names of files and folders (the folder tree, rows, crumbs, the path line) are the user's data,
      // not texts of the page.
      const isData = (node) =>
        !!node.parentElement?.closest('[role="tree"], [data-entry-path], [data-crumb-path], [data-tour-id="tour-navigator-path"], [title^="/"]')
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
      while (walker.nextNode()) {
        if (isData(walker.currentNode)) continue
        const s = walker.currentNode.textContent.trim()
        if (/^[a-z][A-Za-z]*(\.[A-Za-z_-]+)+$/.test(s)) found.push(s)
      }
      for (const el of [...document.querySelectorAll('[title],[aria-label]')].filter((el) => !el.closest('[data-entry-path]')))
        for (const s of [el.getAttribute('title'), el.getAttribute('aria-label')])
          if (s && /^[a-z][A-Za-z]*(\.[A-Za-z_-]+)+$/.test(s)) found.push(s)
      return found
    })
    assert.deepEqual(keyLike, [], `${lang}: untranslated keys`)
  }
  await ipc(page, 'settings_set', { patch: { 'core.language': 'en' } })
  assert.deepEqual(errors, [])
  await page.close()
})

test('the theme follows the system unless the setting names one', async () => {
  const { page } = await openShell(session)
  await page.emulateMedia({ colorScheme: 'dark' })
  const look = () => page.evaluate(() => [getComputedStyle(document.body).backgroundColor, document.documentElement.dataset.theme ?? null])
  assert.deepEqual(await look(), ['rgb(44, 44, 44)', null])
  await page.emulateMedia({ colorScheme: 'light' })
  assert.deepEqual(await look(), ['rgb(243, 243, 243)', null])

  await ipc(page, 'settings_set', { patch: { 'core.theme': 'light' } })
  await page.emulateMedia({ colorScheme: 'dark' })
  await page.reload()
  await page.waitForSelector('#qfd-sidenav')
  assert.deepEqual(await look(), ['rgb(243, 243, 243)', 'light'])
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'light')
  await ipc(page, 'settings_set', { patch: { 'core.theme': 'system' } })
  await page.close()
})

test('the side navigation keeps its dragged width across a reload', async () => {
  const { page } = await openShell(session)
  await page.setViewportSize({ width: 1000, height: 700 })
  const width = () => page.$eval('#qfd-sidenav', (el) => Math.round(el.getBoundingClientRect().width))
  assert.equal(await width(), 200)
  const box = await page.locator('#qfd-sidenav-splitter').boundingBox()
  await page.mouse.move(box.x + 2, box.y + 100)
  await page.mouse.down()
  await page.mouse.move(box.x + 92, box.y + 100, { steps: 5 })
  await page.mouse.up()
  assert.equal(await width(), 290)
  await page.reload()
  await page.waitForSelector('#qfd-sidenav')
  assert.equal(await width(), 290)
  // End asks for the maximum, which a 600-pixel window limits to 320.
  await page.setViewportSize({ width: 600, height: 700 })
  await page.focus('#qfd-sidenav-splitter')
  await page.keyboard.press('End')
  assert.equal(await width(), 320)
  await page.keyboard.press('Home')
  assert.equal(await page.evaluate(() => localStorage.getItem('qfd.sidenavWidth')), '160')
  await page.close()
})

test('closing asks, and "Remember this choice" lands in settings.json', async () => {
  const { page } = await openShell(session)
  const calls = []
  page.on('request', (r) => {
    const u = new URL(r.url())
    if (u.pathname.startsWith('/ipc/')) calls.push(u.pathname.slice(5))
  })
  await page.click('#frame-tb-close')
  await page.waitForSelector('#qfd-close-dialog')
  // Escape cancels without a choice.
  await page.keyboard.press('Escape')
  await page.waitForSelector('#qfd-close-dialog', { state: 'detached' })
  assert.ok(!calls.includes('app_quit'))

  await page.click('#frame-tb-close')
  await page.waitForSelector('#qfd-close-dialog')
  assert.equal(await page.isChecked('#qfd-close-remember'), true)
  const capabilities = await ipc(page, 'platform_capabilities')
  assert.equal(await page.$('#qfd-close-tray') !== null, capabilities.value?.systemTray === true, 'the tray choice only where a tray exists')
  // The open tabs are saved after the dialog closes and before the quit goes out.
  const quitSent = page.waitForResponse((r) => r.url().endsWith('/ipc/app_quit'))
  await page.click('#qfd-close-quit')
  await page.waitForSelector('#qfd-close-dialog', { state: 'detached' })
  await quitSent
  assert.equal(readSettings().values?.['core.closeBehavior'] ?? readSettings()['core.closeBehavior'], 'quit')
  assert.ok(calls.indexOf('settings_set') < calls.indexOf('app_quit'))

  // Remembered: the next close quits at once.
  calls.length = 0
  const quitting = page.waitForResponse((r) => r.url().endsWith('/ipc/app_quit'))
  await page.click('#frame-tb-close')
  await quitting
  assert.equal(await page.$('#qfd-close-dialog'), null)
  await page.close()
})
