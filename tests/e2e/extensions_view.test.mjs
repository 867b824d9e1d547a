// The extensions page in chromium over qfd-bridge: a pack installed from a zip archive on this machine is
// switched on, and what it contributes appears: its side-navigation entry, its setting in the service
// configuration (saved and still there after the page reloads) and its entry in the search palette; once
// uninstalled, its configuration waits for its reinstall. A pack that brings a service says on its row
// whether the service runs, and the tool runtime's row starts it.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, freePort, ipc, openShell, startSession, until } from './harness.mjs'

let session
let work
let zip
let serviceZip
let port
let gatewayPage
const en = catalog('en')
const toolPackDir = path.join(process.env.QFD_PACKS_DIR ?? '', 'zolt.tool-runtime')

const MANIFEST = {
  id: 'demo.pack',
  name: 'Demo Pack',
  version: '1.2.0',
  apiVersion: 'feature-pack.1',
  permissions: ['uiCommands'],
  contributions: {
    sideNav: [
      {
        id: 'demo-config',
        labelKey: 'Demo pack settings',
        to: '/extensions/config',
        order: 45,
      },
    ],
    config: [
      {
        id: 'endpointUrl',
        title: 'Demo endpoint',
        description: 'Where the demo service listens',
        default: 'https://demo.example',
      },
    ],
    search: [
      {
        id: 'demo-search',
        labelKey: 'Demo pack search',
        keywords: ['zebrafish'],
        route: '/extensions/config',
      },
    ],
  },
}

// A pack of its own with a service, installed from this machine: the store has no package of it.
const SERVICE_MANIFEST = {
  id: 'demo.service',
  name: 'Demo Service',
  version: '0.3.0',
  apiVersion: 'feature-pack.1',
  permissions: ['spawnSidecar'],
  contributions: {
    sidecars: [
      {
        id: 'demo-daemon',
        command: 'daemon.mjs',
        args: [],
        runtime: { shared: 'node' },
      },
    ],
  },
}

const gatewayAnswers = () =>
  fetch(`http://127.0.0.1:${port}/health`).then(
    (r) => r.ok,
    () => false,
  )

const writeZip = (file, folder, manifest) =>
  execFileSync('python3', [
    '-c',
    'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr(sys.argv[2] + "/pack.json", sys.argv[3])',
    file,
    folder,
    JSON.stringify(manifest),
  ])

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-packs-'))
  zip = path.join(work, 'demo pack.zip')
  serviceZip = path.join(work, 'demo-service.zip')
  writeZip(zip, 'demo', MANIFEST)
  writeZip(serviceZip, 'service', SERVICE_MANIFEST)
  port = await freePort()
  fs.mkdirSync(path.join(work, 'runtime'))
  session = await startSession({
    env: { ZOLT_RUNTIME_DIR: path.join(work, 'runtime') },
  })
})
after(async () => {
  if (gatewayPage)
    await ipc(gatewayPage, 'managed_dependency_stop', {
      id: 'zolt.tool-runtime',
    }).catch(() => undefined)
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
  await page.screenshot({
    path: artifactPath('extensions-config-unsaved.png'),
  })
  await page.click('[data-testid="pack-form-save"]')
  await page.waitForFunction(() => !document.querySelector('[data-testid="pack-form-save"]'))
  const saved = await ipc(page, 'settings_get')
  assert.equal(JSON.stringify(saved).includes('"ext.demo.pack.endpointUrl":"https://changed.example/"'), false)
  assert.ok(JSON.stringify(saved).includes('"ext.demo.pack.endpointUrl":"https://changed.example"'), JSON.stringify(saved))

  await page.reload()
  await page.waitForSelector(field)
  assert.equal(await page.inputValue(field), 'https://changed.example')
  await page.screenshot({
    path: artifactPath('extensions-config.png'),
  })

  await page.keyboard.press('Control+Shift+P')
  await page.waitForSelector('#command-panel-input')
  await page.fill('#command-panel-input', 'zebrafish')
  await page.waitForSelector('[data-palette-source="extensions"] [role="option"]')
  const titles = await page.$$eval('[data-palette-source="extensions"] .qfd-palette-title', (els) => els.map((e) => e.textContent))
  assert.deepEqual(titles, ['Demo pack search'])
  await page.screenshot({
    path: artifactPath('extensions-palette.png'),
  })
  await page.keyboard.press('Escape')

  await page.goto(`${session.origin}/extensions/installed`)
  await page.waitForSelector('[data-pack="demo.pack"]')
  await page.screenshot({
    path: artifactPath('extensions-installed.png'),
  })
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
    await page.screenshot({ path: artifactPath(`extensions-config-reinstalled-${theme}.png`) })
  }
  assert.deepEqual(errors, [])
  await page.close()
})

test('a pack with a service says on its row that the service does not run, and the gateway starts from there', async () => {
  assert.ok(fs.existsSync(path.join(toolPackDir, 'sidecar', 'node_modules')), `the pack is laid out in ${toolPackDir}`)
  const { page, errors } = await openShell(session)
  gatewayPage = page
  assert.equal(
    (
      await ipc(page, 'tool_runtime_set_config', {
        config: { baseUrl: `http://127.0.0.1:${port}` },
      })
    ).ok,
    true,
  )
  for (const source of [serviceZip, toolPackDir]) assert.equal((await ipc(page, 'extension_host_install_pack', { sourcePath: source })).value.success, true)
  await page.goto(`${session.origin}/extensions/installed`)
  for (const id of ['demo.service', 'zolt.tool-runtime']) {
    const row = `[data-pack="${id}"]`
    await page.waitForSelector(row)
    assert.equal(await page.$(`${row} [data-testid="pack-service"]`), null, 'a pack that is not enabled says nothing of its service')
    await page.click(`${row} [data-testid="pack-enable"]`)
    await page.waitForSelector(`${row} [data-testid="pack-service"]`)
  }
  const records = (await ipc(page, 'managed_dependency_list')).value
  assert.deepEqual(records.map((r) => [r.packId, r.mode]).sort(), [
    ['demo.service', 'config'],
    ['zolt.tool-runtime', 'config'],
  ])
  assert.equal((await page.textContent('[data-pack="demo.service"] [data-testid="pack-service"]')).trim(), en.extensions.serviceNotStarted)
  assert.equal(await page.$('[data-pack="demo.service"] [data-testid="pack-service-start"]'), null)
  const gateway = '[data-pack="zolt.tool-runtime"]'
  assert.equal((await page.textContent(`${gateway} [data-testid="pack-service"]`)).trim(), en.extensions.serviceStopped)
  await page.screenshot({
    path: artifactPath('extensions-services-not-running.png'),
    fullPage: true,
  })

  await page.click(`${gateway} [data-testid="pack-service-start"]`)
  await until(gatewayAnswers, 'the gateway to answer')
  await page.waitForFunction((row) => document.querySelector(`${row} [data-testid="pack-service"]`)?.dataset.service === 'running', gateway)
  assert.equal((await page.textContent(`${gateway} [data-testid="pack-service"]`)).trim(), en.extensions.serviceRunning)
  assert.equal(await page.$(`${gateway} [data-testid="pack-service-start"]`), null)
  await page.screenshot({
    path: artifactPath('extensions-services-started.png'),
    fullPage: true,
  })
  assert.deepEqual(errors, [])
})
