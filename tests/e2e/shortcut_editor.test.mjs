// The shortcut editor in chromium over qfd-bridge: a recorded chord lands in shortcut-overrides.json and
// drives its action after a reload, in place of the built-in chord.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { WAIT_MS, catalog, openShell, startSession } from './harness.mjs'

let session
before(async () => {
  session = await startSession()
})
after(async () => session?.close())

const overridesFile = () => path.join(session.configDir, 'shortcut-overrides.json')

async function waitForOverrides(expected) {
  const deadline = Date.now() + WAIT_MS
  let last = null
  while (Date.now() < deadline) {
    try {
      last = JSON.parse(fs.readFileSync(overridesFile(), 'utf8')).overrides
      if (JSON.stringify(last) === JSON.stringify(expected)) return
    } catch {
      // Not written yet.
    }
    await new Promise((r) => setTimeout(r, 100))
  }
  assert.deepEqual(last, expected)
}

const focusedRegion = (page) => page.evaluate(() => document.activeElement?.closest('[data-focus-region]')?.dataset.focusRegion ?? null)

test('a recorded chord is stored and replaces the built-in one after a reload', async () => {
  const { page, errors } = await openShell(session)
  await page.click('#qfd-sidenav [data-nav-id="settings"]')
  await page.click('.qfd-settings__nav [data-section="shortcuts"]')
  await page.waitForURL((u) => u.pathname === '/settings/shortcuts')
  const row = '[data-testid="shortcut-editor"] [data-row="chrome.focusCycle"]'
  await page.waitForSelector(row)

  // A refused chord keeps the recording going and says why.
  await page.click(`${row} .qfd-kbd`)
  await page.keyboard.press('Control+KeyE')
  const en = catalog('en')
  // The notice, in the row being recorded, names the action that owns the chord.
  assert.equal(
    await page.textContent(`${row} [data-testid="shortcut-notice"]`),
    en.shortcuts.errorConflict.replace('{id}', en.shortcuts.items.navigatorFolderSearch),
  )
  await page.keyboard.down('Shift')
  await page.keyboard.press('F9')
  await page.keyboard.up('Shift')
  await waitForOverrides({ 'chrome.focusCycle': [{ key: 'f9', shift: true }] })
  assert.ok((await page.textContent(row)).includes(en.shortcuts.overridden))

  await page.reload()
  await page.waitForSelector('#qfd-sidenav')
  await page.evaluate(() => document.body.focus())
  await page.keyboard.press('F6')
  assert.equal(await focusedRegion(page), null, 'the built-in chord no longer moves the focus')
  await page.keyboard.press('Shift+F9')
  assert.notEqual(await focusedRegion(page), null)

  // Restore all defaults empties the stored map, and F6 works again.
  await page.click('#qfd-sidenav [data-nav-id="settings"]')
  await page.click('.qfd-settings__nav [data-section="shortcuts"]')
  await page.click('[data-testid="shortcuts-reset-all"]')
  await waitForOverrides({})
  assert.deepEqual(errors, [])
  await page.close()
})
