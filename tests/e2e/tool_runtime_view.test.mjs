// The tool-runtime page in chromium over qfd-bridge, against our own gateway: the pack is installed and
// enabled, its side-navigation entry opens the page, "Connect / start" starts the pack's sidecar, the tools
// are listed, a write capability is previewed and then run, and a destructive one runs only after the
// dialog was confirmed.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, freePort, ipc, openShell, startSession } from './harness.mjs'

const packDir = path.join(process.env.QFD_PACKS_DIR ?? '', 'zolt.tool-runtime')

let session
let page
let runtimeDir
let workDir
let port

before(async () => {
  assert.ok(fs.existsSync(path.join(packDir, 'sidecar', 'node_modules')), `the pack is laid out in ${packDir}`)
  runtimeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-tool-runtime-'))
  workDir = path.join(runtimeDir, 'work')
  fs.mkdirSync(workDir)
  port = await freePort()
  session = await startSession({ env: { ZOLT_RUNTIME_DIR: runtimeDir } })
})

after(async () => {
  // The sidecar runs detached, as the program starts it; the program's own stop ends it.
  if (page) await ipc(page, 'managed_dependency_stop', { id: 'zolt.tool-runtime' }).catch(() => undefined)
  await session?.close()
  fs.rmSync(runtimeDir, { recursive: true, force: true })
})

test('the tool-runtime page lists the gateway tools, previews and runs a write, and confirms a delete', async () => {
  const shell = await openShell(session)
  page = shell.page
  const { errors } = shell
  const installed = await ipc(page, 'extension_host_install_pack', { sourcePath: packDir })
  assert.equal(installed.ok, true, JSON.stringify(installed))
  assert.equal((await ipc(page, 'extension_host_set_pack_enabled', { id: 'zolt.tool-runtime', enabled: true })).ok, true)
  const saved = await ipc(page, 'tool_runtime_set_config', { config: { baseUrl: `127.0.0.1:${port}/` } })
  assert.equal(saved.value.baseUrl, `http://127.0.0.1:${port}`)

  // The pack's contributions arrive with the next load of the page.
  await page.reload()
  await page.waitForSelector('#qfd-sidenav [data-nav-id="tool-runtime"]')
  await page.click('#qfd-sidenav [data-nav-id="tool-runtime"]')
  await page.waitForSelector('[data-tool-runtime-view] [data-tool-runtime-status]')
  assert.match(await page.textContent('[data-tool-runtime-status]'), /Gateway unreachable: /)

  // Nothing listens yet: the button starts the sidecar and keeps asking until it answers, without a refresh.
  await page.click('[data-tool-runtime-attach]')
  await page.waitForSelector('[data-tool-runtime-view] [data-tool="files"]')
  await page.waitForSelector('text=/Tools service started \\(pid \\d+\\)/')
  assert.match(await page.textContent('[data-tool-runtime-status]'), /Gateway connected · v1\.0\.0/)
  assert.equal(await page.inputValue('[data-tool-runtime-address]'), `http://127.0.0.1:${port}`)

  await page.click('[data-tool="files"]')
  await page.click('[data-capability="write_text"]')
  const target = path.join(workDir, 'hello.txt')
  await page.fill('[data-field="path"] input', target)
  await page.fill('[data-field="text"] input', 'hello from the page')
  assert.equal(await page.textContent('[data-tool-runtime-run]'), 'Preview')
  await page.click('[data-tool-runtime-run]')
  await page.waitForSelector('[data-tool-runtime-preview]')
  assert.match(await page.textContent('[data-tool-runtime-preview] pre'), /"preview": true/)
  assert.equal(fs.existsSync(target), false, 'a preview writes nothing')
  await page.click('[data-tool-runtime-confirm]')
  await page.waitForSelector('[data-tool-runtime-result]')
  assert.match(await page.textContent('[data-tool-runtime-result] pre'), /"executed": true/)
  assert.equal(fs.readFileSync(target, 'utf8'), 'hello from the page')
  await page.screenshot({ path: artifactPath('tool-runtime-view.png') })

  // A destructive capability asks first; cancelling keeps the file, confirming deletes it.
  await page.click('[data-capability="delete"]')
  await page.fill('[data-field="path"] input', target)
  await page.click('[data-tool-runtime-run]')
  await page.waitForSelector('[data-tool-runtime-confirm]')
  await page.click('[data-tool-runtime-confirm]')
  await page.waitForSelector('#qfd-confirm-dialog-ok')
  assert.match(await page.textContent('.qfd-dialog-message'), /is marked destructive and will change: /)
  assert.ok((await page.textContent('.qfd-dialog-message')).includes(target), 'the dialog names the file')
  await page.screenshot({ path: artifactPath('tool-runtime-confirm.png') })
  await page.click('#qfd-confirm-dialog-cancel')
  assert.equal(fs.existsSync(target), true)
  await page.click('[data-tool-runtime-confirm]')
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForSelector('[data-tool-runtime-result]')
  assert.match(await page.textContent('[data-tool-runtime-result] pre'), /"deleted": true/)
  assert.equal(fs.existsSync(target), false)
  assert.deepEqual(errors, [])
})
