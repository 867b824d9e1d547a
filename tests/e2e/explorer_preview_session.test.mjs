// The outside previewer's session in chromium over qfd-bridge, with a stand-in previewer on a private
// session bus that records every call: Space starts a session for the selection, and coming back to a
// tab that shows another location ends it.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { after, before, test } from 'node:test'
import { WAIT_MS, ipc, openShell, startSession, typeAddress, until, waitForLocation } from './harness.mjs'

const service = path.join(path.dirname(process.env.QFD_BRIDGE ?? ''), 'qf-fake-bus-service')
const available = fs.existsSync(service) && fs.existsSync('/usr/bin/dbus-daemon')

let session, page, errors, fx, bus, previewer, record, busDir

const LIST = '[data-tour-id="tour-navigator-list"]'
const row = (p) => `${LIST} .row[data-entry-path=${JSON.stringify(p)}]`

function firstLine(child) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no first line')), WAIT_MS)
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer)
      resolve(line)
    })
  })
}

const calls = () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : [])

before(async () => {
  if (!available) return
  busDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-e2e-bus-'))
  record = path.join(busDir, 'previewer-calls.txt')
  bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1', `--address=unix:path=${path.join(busDir, 'bus')}`], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const address = await firstLine(bus)
  previewer = spawn(service, [record, 'org.gnome.NautilusPreviewer'], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  assert.equal(await firstLine(previewer), 'ready')
  session = await startSession({ env: { DBUS_SESSION_BUS_ADDRESS: address } })
  ;({ page, errors } = await openShell(session))
  const home = (await ipc(page, 'navigator_default_path')).value
  fx = path.join(home, 'preview')
  fs.mkdirSync(path.join(fx, 'a'), { recursive: true })
  fs.mkdirSync(path.join(fx, 'b'), { recursive: true })
  fs.writeFileSync(path.join(fx, 'a', 'shown.txt'), 'x')
  const hint = await page.$('.qfd-hint-dismiss')
  if (hint) await hint.click()
})

after(async () => {
  if (!available) return
  assert.deepEqual(errors, [])
  await session?.close()
  previewer?.kill('SIGTERM')
  bus?.kill('SIGTERM')
  fs.rmSync(busDir, { recursive: true, force: true })
})

test('a preview session ends when its tab comes back at another location', { skip: !available && 'no stand-in previewer built' }, async () => {
  const a = path.join(fx, 'a')
  const b = path.join(fx, 'b')
  await typeAddress(page, b)
  await waitForLocation(page, b)
  await page.click('[data-tab-new]')
  await typeAddress(page, a)
  await waitForLocation(page, a)
  await page.click(row(path.join(a, 'shown.txt')))
  await page.keyboard.press('Space')
  await until(() => calls().some((c) => c.startsWith('ShowFile ') && c.includes('shown.txt')), 'the previewer to show the file')
  assert.ok(!calls().includes('Close'))

  // The first tab shows another folder: the session started in this one is dismissed.
  await page.click('[data-tab-group-index="0"]')
  await waitForLocation(page, b)
  await until(() => calls().includes('Close'), 'the previewer to be closed')
})
