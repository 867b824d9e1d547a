// The extensions page in chromium over qfd-bridge: a pack installed from a zip archive on this machine is
// switched on, and what it contributes appears: its side-navigation entry, its setting in the service
// configuration (saved and still there after the page reloads) and its entry in the search palette; once
// uninstalled, its configuration waits for its reinstall.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { catalog, ipc, openShell, startSession, uiDir } from './harness.mjs'

let session
let work
let zip
const en = catalog('en')

const MANIFEST = {
  id: 'demo.pack',
  name: 'Demo Pack',
  version: '1.2.0',
  apiVersion: 'feature-pack.1',
  permissions: ['uiCommands'],
  contributions: {
    sideNav: [{ id: 'demo-config', labelKey: 'Demo pack settings', to: '/extensions/config', order: 45 }],
    config: [{ id: 'endpointUrl', title: 'Demo endpoint', description: 'Where the demo service listens', default: 'https://demo.example' }],
    search: [{ id: 'demo-search', labelKey: 'Demo pack search', keywords: ['zebrafish'], route: '/extensions/config' }],
  },
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-packs-'))
  zip = path.join(work, 'demo pack.zip')
  execFileSync('python3', ['-c', 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("demo/pack.json", sys.argv[2])', zip, JSON.stringify(MANIFEST)])
  session = await startSession()
})
after(async () => {
  await session?.close()
  fs.rmSync(work, { recursive: true, force: true })
})

test('a pack installed from an archive contributes a view entry, a setting and a search entry', async () => {
  const { page, errors } = await openShell(session)
  await page.goto(`${session.origin}/extensions/installed`)
  await page.waitForSelector('[data-testid="extensions-installed"]')
  assert.equal((await page.textContent('.qfd-ext__header h1')).trim(), en.extensions.title)

  // Under the bridge there is no native picker: the path is typed into the prompt.
  await page.click('[data-testid="install-pack"]')
  await page.waitForSelector('#qfd-prompt-dialog-input')
  await page.fill('#qfd-prompt-dialog-input', zip)
  await page.keyboard.press('Enter')
  await page.waitForSelector('[data-pack="demo.pack"]')
  assert.equal((await page.textContent('[data-pack="demo.pack"] [data-testid="pack-state"]')).trim(), en.extensions.packState.installed)

  await page.click('[data-pack="demo.pack"] [data-testid="pack-enable"]')
  await page.waitForFunction(() => document.querySelector('[data-pack="demo.pack"] [data-testid="pack-state"]')?.textContent?.trim() === 'enabled')
  await page.waitForSelector('#qfd-sidenav >> text=Demo pack settings')

  await page.goto(`${session.origin}/extensions/config`)
  const field = '[data-setting="ext.demo.pack.endpointUrl"] input'
  await page.waitForSelector(field)
  assert.equal(await page.inputValue(field), 'https://demo.example')
  await page.fill(field, 'https://changed.example/')
  await page.screenshot({ path: path.join(uiDir, '..', 'build', 'e2e-shots', 'extensions-config-unsaved.png') })
  await page.click('[data-testid="pack-form-save"]')
  await page.waitForFunction(() => !document.querySelector('[data-testid="pack-form-save"]'))
  const saved = await ipc(page, 'settings_get')
  assert.equal(JSON.stringify(saved).includes('"ext.demo.pack.endpointUrl":"https://changed.example/"'), false)
  assert.ok(JSON.stringify(saved).includes('"ext.demo.pack.endpointUrl":"https://changed.example"'), JSON.stringify(saved))

  await page.reload()
  await page.waitForSelector(field)
  assert.equal(await page.inputValue(field), 'https://changed.example')
  fs.mkdirSync(path.join(uiDir, '..', 'build', 'e2e-shots'), { recursive: true })
  await page.screenshot({ path: path.join(uiDir, '..', 'build', 'e2e-shots', 'extensions-config.png') })

  await page.keyboard.press('Control+Shift+P')
  await page.waitForSelector('#command-panel-input')
  await page.fill('#command-panel-input', 'zebrafish')
  await page.waitForSelector('[data-palette-source="extensions"] [role="option"]')
  const titles = await page.$$eval('[data-palette-source="extensions"] .qfd-palette-title', (els) => els.map((e) => e.textContent))
  assert.deepEqual(titles, ['Demo pack search'])
  await page.screenshot({ path: path.join(uiDir, '..', 'build', 'e2e-shots', 'extensions-palette.png') })
  await page.keyboard.press('Escape')

  await page.goto(`${session.origin}/extensions/installed`)
  await page.waitForSelector('[data-pack="demo.pack"]')
  await page.screenshot({ path: path.join(uiDir, '..', 'build', 'e2e-shots', 'extensions-installed.png') })
  assert.deepEqual(errors, [])
  await page.close()
})

test('an uninstalled pack keeps its configuration for its reinstall, whatever is saved meanwhile', async () => {
  const { page, errors } = await openShell(session)
  await page.goto(`${session.origin}/extensions/installed`)
  await page.waitForSelector('[data-pack="demo.pack"]')
  await page.click('[data-pack="demo.pack"] .danger')
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForSelector('[data-pack="demo.pack"]', { state: 'detached' })
  // What used to drop the values: opening the store, a theme change.
  await page.goto(`${session.origin}/extensions/store`)
  await page.waitForSelector('[data-testid="extensions-store"]')
  assert.equal((await ipc(page, 'settings_set', { patch: { 'core.theme': 'dark' } })).ok, true)

  await page.goto(`${session.origin}/extensions/installed`)
  await page.click('[data-testid="install-pack"]')
  await page.waitForSelector('#qfd-prompt-dialog-input')
  await page.fill('#qfd-prompt-dialog-input', zip)
  await page.keyboard.press('Enter')
  await page.waitForSelector('[data-pack="demo.pack"]')
  await page.click('[data-pack="demo.pack"] [data-testid="pack-enable"]')
  await page.waitForFunction(() => document.querySelector('[data-pack="demo.pack"] [data-testid="pack-state"]')?.textContent?.trim() === 'enabled')
  const field = '[data-setting="ext.demo.pack.endpointUrl"] input'
  for (const theme of ['dark', 'light']) {
    assert.equal((await ipc(page, 'settings_set', { patch: { 'core.theme': theme } })).ok, true)
    await page.goto(`${session.origin}/extensions/config`)
    await page.waitForSelector(field)
    assert.equal(await page.inputValue(field), 'https://changed.example')
    await page.screenshot({ path: path.join(uiDir, '..', 'build', 'e2e-shots', `extensions-config-reinstalled-${theme}.png`) })
  }
  assert.deepEqual(errors, [])
  await page.close()
})
