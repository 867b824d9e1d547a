// The front end in Debian's chromium over qfd-bridge: the page boots from the embedded files and reveals,
// and requests without the token or from another origin are refused.
//   QFD_BRIDGE=path/to/qfd-bridge QFD_UI_DIR=path/to/ui node --test bridge_boot.test.mjs
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'

const bridgeBin = process.env.QFD_BRIDGE && path.resolve(process.env.QFD_BRIDGE)
const uiDir = process.env.QFD_UI_DIR
assert.ok(bridgeBin && uiDir, 'QFD_BRIDGE and QFD_UI_DIR must be set')
const { chromium } = createRequire(path.resolve(uiDir, 'package.json'))('playwright-core')

const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

let root, bridge, bridgeUrl, origin, port, token, context, foreign

function startBridge() {
  const home = path.join(root, 'home')
  const env = { ...process.env, HOME: home }
  for (const [key, dir] of [['XDG_CONFIG_HOME', 'config'], ['XDG_DATA_HOME', 'data'], ['XDG_CACHE_HOME', 'cache'], ['XDG_RUNTIME_DIR', 'run']]) {
    env[key] = path.join(home, dir)
    fs.mkdirSync(env[key], { recursive: true, mode: 0o700 })
  }
  env.ASAN_OPTIONS = 'detect_leaks=0'
  const child = spawn(bridgeBin, [], { env, stdio: ['ignore', 'pipe', 'inherit'] })
  return new Promise((resolve, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error('qfd-bridge printed no address')), 30000)
    child.stdout.on('data', (chunk) => {
      out += chunk
      const m = /^QFD_BRIDGE_URL (http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]+))$/m.exec(out)
      if (m) {
        clearTimeout(timer)
        resolve({ child, url: m[1], port: Number(m[2]), token: m[3] })
      }
    })
    child.on('exit', (code) => reject(new Error(`qfd-bridge ended early (${code})`)))
  })
}

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-e2e-'))
  ;({ child: bridge, url: bridgeUrl, port, token } = await startBridge())
  origin = `http://127.0.0.1:${port}`
  context = await chromium.launchPersistentContext(path.join(root, 'chromium-profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
  })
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
  bridge?.kill('SIGTERM')
  fs.rmSync(root, { recursive: true, force: true })
})

test('the page boots from the embedded files and reveals', async () => {
  const page = await context.newPage()
  const calls = []
  page.on('request', (r) => {
    const u = new URL(r.url())
    if (u.pathname.startsWith('/ipc/')) calls.push(u.pathname.slice(5))
  })
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  const first = await page.goto(bridgeUrl)
  assert.equal(first.status(), 401, 'the tokenless first load gets the hand-shake page')

  await page.waitForSelector('[data-tour-id="tour-navigator-list"] [data-entry-path]', { timeout: 30000 })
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

async function waitUntil(testFn, ms = 10000) {
  const start = Date.now()
  while (!testFn()) {
    if (Date.now() - start > ms) throw new Error('timed out')
    await new Promise((r) => setTimeout(r, 50))
  }
}

async function expectCall(calls, name) {
  await waitUntil(() => calls.includes(name))
}
