// The tool gateway's card on the health view in chromium over qfd-bridge, against our own gateway: Start,
// Stop and Start again, and after each the card, its failure line, the checklist the back end reports and
// the summary all say what the gateway does.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, freePort, ipc, openShell, quiet, startSession, until } from './harness.mjs'

const packDir = path.join(process.env.QFD_PACKS_DIR ?? '', 'zolt.tool-runtime')

let session
let page
let runtimeDir
let port

const answers = () =>
  fetch(`http://127.0.0.1:${port}/health`).then(
    (r) => r.ok,
    () => false,
  )

before(async () => {
  assert.ok(fs.existsSync(path.join(packDir, 'sidecar', 'node_modules')), `the pack is laid out in ${packDir}`)
  runtimeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-health-gateway-'))
  port = await freePort()
  session = await startSession({ env: { ZOLT_RUNTIME_DIR: runtimeDir } })
})

after(async () => {
  if (page) await ipc(page, 'managed_dependency_stop', { id: 'zolt.tool-runtime' }).catch(() => undefined)
  await session?.close()
  fs.rmSync(runtimeDir, { recursive: true, force: true })
})

test('the tool gateway card says what the gateway does after Start, Stop and Start again', async () => {
  const shell = await openShell(session)
  page = shell.page
  assert.equal((await ipc(page, 'extension_host_install_pack', { sourcePath: packDir })).ok, true)
  assert.equal((await ipc(page, 'extension_host_set_pack_enabled', { id: 'zolt.tool-runtime', enabled: true })).ok, true)
  assert.equal((await ipc(page, 'tool_runtime_set_config', { config: { baseUrl: `http://127.0.0.1:${port}` } })).ok, true)

  await page.click('#qfd-sidenav [data-nav-id="settings"]')
  await page.waitForSelector('[data-testid="settings-page"]')
  await page.click('.qfd-settings__nav [data-section="health"]')
  const card = '[data-dep-id="tool_gateway"]'
  await page.waitForSelector(`${card} [data-testid="dep-start"]:not([disabled])`)

  // The card, the back end's row and the summary agree: the summary counts exactly the optional cards
  // that read missing or not running.
  const agrees = async (running) => {
    await quiet(page)
    const status = await page.getAttribute(card, 'data-dep-status')
    const failure = await page.$(`${card} [data-testid="dep-failure"]`)
    const items = (await ipc(page, 'deps_probe_get')).value.items
    const row = items.find((i) => i.id === 'tool_gateway')
    const optional = items.filter((i) => i.kind === 'optional').map((i) => i.id)
    const missing = await page.$$eval(
      '[data-dep-id]',
      (cards, ids) => cards.filter((c) => ids.includes(c.dataset.depId) && ['missing', 'notRunning'].includes(c.dataset.depStatus)).length,
      optional,
    )
    const summary = await page.textContent('[data-testid="health-summary"]')
    const counted = missing ? summary.includes(`${missing} optional`) : !/optional component/.test(summary)
    return running
      ? status === 'ok' && !failure && row.status === 'ok' && !row.unavailableReason && counted
      : status !== 'ok' && !!failure && row.status !== 'ok' && counted
  }

  await page.click(`${card} [data-testid="dep-start"]`)
  await until(answers, 'the gateway to answer')
  await until(() => agrees(true), 'the card to show the started gateway')

  await page.click(`${card} [data-testid="dep-stop"]`)
  await until(async () => !(await answers()), 'the gateway to stop')
  await until(() => agrees(false), 'the card to show the stopped gateway')

  await page.click(`${card} [data-testid="dep-start"]`)
  await until(answers, 'the gateway to answer again')
  await until(() => agrees(true), 'the card to show the gateway started again')
  const record = (await ipc(page, 'managed_dependency_list')).value.find((r) => r.id === 'zolt.tool-runtime')
  assert.equal(record.health, 'healthy', JSON.stringify(record))
  assert.match(await page.textContent(card), /Stop/)
  await page.screenshot({ path: artifactPath('health-tool-gateway-restarted.png'), fullPage: true })
  assert.deepEqual(shell.errors, [])
})
