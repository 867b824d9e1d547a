// The front end in Debian's chromium over qfd-bridge: the page boots from the embedded files and reveals,
// and requests without the token or from another origin are refused.
//   QFD_BRIDGE=path/to/qfd-bridge QFD_UI_DIR=path/to/ui node --test bridge_boot.test.mjs
import assert from 'node:assert/strict'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { launchBrowser, privateHome, startBridge, stopChild, until } from './harness.mjs'

let root, bridge, bridgeUrl, origin, port, token, context, foreign

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-e2e-'))
  ;({ child: bridge, url: bridgeUrl, port, token } = await startBridge({ ...process.env, ...privateHome(root) }))
  origin = `http://127.0.0.1:${port}`
  context = await launchBrowser(path.join(root, 'chromium-profile'))
  // Another origin on the same machine, whose page posts a form to the bridge (the session cookie goes
  // along: both are 127.0.0.1).
  foreign = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html')
    res.end(`<!doctype html><form method="POST" action="${origin}/ipc/health_get" enctype="text/plain">
      <input name="{}" value=""></form><script>document.forms[0].submit()</script>`)
  })
  await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve))
})

after(async () => {
  await context?.close()
  foreign?.close()
  if (bridge) await stopChild(bridge)
  fs.rmSync(root, { recursive: true, force: true })
})

test('the page boots from the embedded files and reveals', async () => {
  const page = await context.newPage()
  const calls = []
  page.on('request', (r) => {
    const u = new URL(r.url())
    if (u.pathname.startsWith('/ipc/')) calls.push(u.pathname.slice(5))
  })
  // How each file and answer came over the wire: the scripts as the brotli streams they are stored in,
  // the answers as they are (compressing them cost far more time than loopback saves).
  const encodings = new Map()
  page.on('response', (r) => {
    const u = new URL(r.url())
    const kind = u.pathname.startsWith('/ipc/') ? 'answer' : u.pathname.endsWith('.js') ? 'script' : null
    if (kind && r.status() === 200) encodings.set(kind, [...(encodings.get(kind) ?? []), r.headers()['content-encoding'] ?? 'none'])
  })
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  const first = await page.goto(bridgeUrl)
  assert.equal(first.status(), 401, 'the tokenless first load gets the hand-shake page')

  await page.waitForSelector('[data-tour-id="tour-navigator-list"] [data-entry-path]')
  assert.equal(await page.textContent('.qfd-titlebar-title'), 'Quenfold')
  assert.equal(new URL(page.url()).pathname, '/navigator')
  assert.equal(new URL(page.url()).hash, '', 'the token leaves the address bar')
  assert.equal(await page.$('#qfd-frame-boot'), null, 'the title-bar sentinel is gone once the shell mounted')
  const barHeight = await page.$eval('#qfd-titlebar', (el) => el.getBoundingClientRect().height)
  assert.equal(barHeight, 40, 'the style sheet loads under the content-security policy')
  await page.waitForFunction(() => document.title === 'Quenfold')
  await expectCall(calls, 'qfd_reveal_main_window')
  assert.ok(calls.includes('qfd_startup_should_reveal'))
  assert.ok(calls.indexOf('settings_get') < calls.indexOf('qfd_startup_should_reveal'), 'settings load before the reveal')
  // The shell's start-up marks, in their order; the last comes once the page is idle.
  const SHELL_MARKS = ['shell:bootstrap_open_state', 'shell:open_state_ready', 'shell:after_paint_side_loads', 'shell:idle_secondary_loads']
  const shellMarks = () => page.evaluate(() => performance.getEntriesByType('mark').map((m) => m.name).filter((n) => n.startsWith('shell:')))
  await page.waitForFunction((n) => performance.getEntriesByType('mark').filter((m) => m.name.startsWith('shell:')).length === n, SHELL_MARKS.length, { timeout: 30000 })
  assert.deepEqual(await shellMarks(), SHELL_MARKS)
  assert.deepEqual(errors, [])
  assert.ok(encodings.get('script')?.length > 0 && encodings.get('script').every((e) => e === 'br'), `scripts: ${encodings.get('script')}`)
  assert.ok(encodings.get('answer')?.length > 0 && encodings.get('answer').every((e) => e === 'none'), `answers: ${encodings.get('answer')}`)

  const response = await page.request.get(`${origin}/navigator`)
  assert.match(response.headers()['content-security-policy'], /default-src 'self'/)
  await page.close()
})

test('requests without the token or from another origin are refused', async () => {
  const tokenless = await fetch(`${origin}/ipc/health_get`, { method: 'POST', body: '{}' })
  assert.equal(tokenless.status, 401)
  const tokenlessFile = await fetch(`${origin}/index.html`)
  assert.equal(tokenlessFile.status, 401)
  assert.doesNotMatch(await tokenlessFile.text(), /id="app"/)

  const cookie = `qfd_bridge_${port}=${token}`
  const foreignOrigin = await fetch(`${origin}/ipc/health_get`, {
    method: 'POST',
    headers: { Cookie: cookie, Origin: 'http://evil.example' },
    body: '{}',
  })
  assert.equal(foreignOrigin.status, 403)
  const own = await fetch(`${origin}/ipc/health_get`, { method: 'POST', headers: { Cookie: cookie, Origin: origin }, body: '{}' })
  assert.equal(own.status, 200)

  // In the browser: the session cookie is set (the first test loaded the page), yet another origin's
  // request is refused.
  const page = await context.newPage()
  const refused = page.waitForResponse((r) => r.url() === `${origin}/ipc/health_get`)
  await page.goto(`http://127.0.0.1:${foreign.address().port}/`)
  const response = await refused
  assert.equal(response.status(), 403)
  assert.match(await response.text(), /origin not allowed/)
  await page.close()
})

async function expectCall(calls, name) {
  await until(() => calls.includes(name), `a call of ${name}`)
}
