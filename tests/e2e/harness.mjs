// Starts qfd-bridge with a private home and Debian's chromium for the browser tests.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'

const bridgeBin = process.env.QFD_BRIDGE && path.resolve(process.env.QFD_BRIDGE)
export const uiDir = process.env.QFD_UI_DIR
assert.ok(bridgeBin && uiDir, 'QFD_BRIDGE and QFD_UI_DIR must be set')
const { chromium } = createRequire(path.resolve(uiDir, 'package.json'))('playwright-core')

const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync']

// options.env: further variables for qfd-bridge (test endpoints, say).
export async function startSession(options = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-e2e-'))
  const home = path.join(root, 'home')
  const env = { ...process.env, HOME: home, ASAN_OPTIONS: 'detect_leaks=0', ...(options.env ?? {}) }
  for (const [key, dir] of [['XDG_CONFIG_HOME', 'config'], ['XDG_DATA_HOME', 'data'], ['XDG_CACHE_HOME', 'cache'], ['XDG_RUNTIME_DIR', 'run']]) {
    env[key] = path.join(home, dir)
    fs.mkdirSync(env[key], { recursive: true, mode: 0o700 })
  }
  const child = spawn(bridgeBin, [], { env, stdio: ['ignore', 'pipe', 'inherit'] })
  const url = await new Promise((resolve, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error('qfd-bridge printed no address')), 30000)
    child.stdout.on('data', (chunk) => {
      out += chunk
      const m = /^QFD_BRIDGE_URL (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)$/m.exec(out)
      if (m) {
        clearTimeout(timer)
        resolve(m[1])
      }
    })
    child.on('exit', (code) => reject(new Error(`qfd-bridge ended early (${code})`)))
  })
  const context = await chromium.launchPersistentContext(path.join(root, 'chromium-profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
  })
  return {
    url,
    origin: new URL(url).origin,
    context,
    configDir: path.join(env.XDG_CONFIG_HOME, 'com.quenfold.app'),
    async close() {
      await context.close()
      // The bridge may still write its state while it stops: remove the home only once it has ended.
      const ended = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((resolve) => child.once('exit', resolve))
      child.kill('SIGTERM')
      const stuck = setTimeout(() => child.kill('SIGKILL'), 20000)
      await ended
      clearTimeout(stuck)
      fs.rmSync(root, { recursive: true, force: true })
    },
  }
}

// Opens the page (the first load hands the token over) and waits for the shell.
export async function openShell(session) {
  const page = await session.context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(session.url)
  await page.waitForSelector('#qfd-sidenav', { timeout: 30000 })
  return { page, errors }
}

// Where a browser test keeps a screenshot: build/artifacts under CTest, else ./artifacts.
export function artifactPath(name) {
  const dir = process.env.QFD_ARTIFACTS || path.join(process.cwd(), 'artifacts')
  fs.mkdirSync(dir, { recursive: true })
  return path.join(dir, name)
}

export async function ipc(page, cmd, args = {}) {
  return page.evaluate(
    async ([c, a]) => (await fetch(`/ipc/${c}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(a) })).json(),
    [cmd, args],
  )
}

// One language's catalog as the page assembles it: every sections/<section>/<lang>[.<area>].json merged.
export function catalog(lang) {
  const merge = (into, from) => {
    for (const [k, v] of Object.entries(from)) {
      if (v && typeof v === 'object' && into[k] && typeof into[k] === 'object') merge(into[k], v)
      else into[k] = v
    }
    return into
  }
  const root = path.join(uiDir, 'src', 'i18n', 'sections')
  const out = {}
  for (const section of fs.readdirSync(root).sort())
    for (const file of fs.readdirSync(path.join(root, section)).sort())
      if (file === `${lang}.json` || file.startsWith(`${lang}.`) && file.split('.').length === 3)
        merge(out, JSON.parse(fs.readFileSync(path.join(root, section, file), 'utf8')))
  return out
}

// Waits for a condition of the test's own (files on disk, say), checking every 50 ms up to a generous cap.
export async function until(check, what, ms = 30000) {
  const deadline = Date.now() + ms
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

// The explorer's address bar: Ctrl+L, the text, Enter.
export async function typeAddress(page, text) {
  await page.keyboard.press('Control+l')
  await page.waitForSelector('#address-input')
  await page.fill('#address-input', text)
  await page.press('#address-input', 'Enter')
}

// The primary pane shows the location and has finished loading it.
export async function waitForLocation(page, location) {
  await page.waitForFunction((want) => document.querySelector('[data-testid="primary-location"]')?.textContent === want, location)
  await page.waitForFunction(() => document.querySelector('[data-tour-id="tour-navigator-list"]')?.getAttribute('aria-busy') === 'false')
}
