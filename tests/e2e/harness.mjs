// Starts qfd-bridge with a private home and Debian's chromium for the browser tests.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'

const bridgeBin = process.env.QFD_BRIDGE && path.resolve(process.env.QFD_BRIDGE)
export const uiDir = process.env.QFD_UI_DIR
assert.ok(bridgeBin && uiDir, 'QFD_BRIDGE and QFD_UI_DIR must be set')
const { chromium } = createRequire(path.resolve(uiDir, 'package.json'))('playwright-core')

const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync']

// The one cap of every wait in the browser tests: each wait is on a condition (a row shown, a request
// answered, a file on disk), and a condition that has not come true within the cap has failed. It is set
// for a machine loaded to twice its cores; QFD_E2E_TIMEOUT_SCALE multiplies it (a slower machine, a debugger).
export const WAIT_MS = Math.round(120000 * (Number(process.env.QFD_E2E_TIMEOUT_SCALE) || 1))

// A private home with its XDG folders under root; the variables that point into it.
export function privateHome(root) {
  const home = path.join(root, 'home')
  const env = { HOME: home }
  for (const [key, dir] of [['XDG_CONFIG_HOME', 'config'], ['XDG_DATA_HOME', 'data'], ['XDG_CACHE_HOME', 'cache'], ['XDG_RUNTIME_DIR', 'run']]) {
    env[key] = path.join(home, dir)
    fs.mkdirSync(env[key], { recursive: true, mode: 0o700 })
  }
  return env
}

// Starts qfd-bridge with the environment and arguments given and waits for the address it prints.
export function startBridge(env, args = []) {
  const child = spawn(bridgeBin, args, { env: { ASAN_OPTIONS: 'detect_leaks=0', ...env }, stdio: ['ignore', 'pipe', 'inherit'] })
  return new Promise((resolve, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error('qfd-bridge printed no address')), WAIT_MS)
    child.stdout.on('data', (chunk) => {
      out += chunk
      const m = /^QFD_BRIDGE_URL (http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]+))$/m.exec(out)
      if (m) {
        clearTimeout(timer)
        resolve({ child, url: m[1], port: Number(m[2]), token: m[3] })
      }
    })
    child.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`qfd-bridge ended early (${code})`))
    })
  })
}

// Debian's chromium with a profile of its own; every wait and navigation of its pages takes the one cap.
export async function launchBrowser(profileDir) {
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    timeout: WAIT_MS,
  })
  context.setDefaultTimeout(WAIT_MS)
  context.setDefaultNavigationTimeout(WAIT_MS)
  return context
}

// Stops a child process and waits until it has ended (SIGKILL if it has not after the cap).
export async function stopChild(child) {
  const ended = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((resolve) => child.once('exit', resolve))
  child.kill('SIGTERM')
  const stuck = setTimeout(() => child.kill('SIGKILL'), WAIT_MS)
  await ended
  clearTimeout(stuck)
}

// options.env: further variables for qfd-bridge (test endpoints, say); options.args: its arguments.
export async function startSession(options = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-e2e-'))
  const env = { ...process.env, ...privateHome(root), ...(options.env ?? {}) }
  const { child, url } = await startBridge(env, options.args ?? [])
  const context = await launchBrowser(path.join(root, 'chromium-profile'))
  return {
    url,
    origin: new URL(url).origin,
    context,
    configDir: path.join(env.XDG_CONFIG_HOME, 'com.quenfold.app'),
    async close() {
      await context.close()
      // The bridge may still write its state while it stops: remove the home only once it has ended.
      await stopChild(child)
      fs.rmSync(root, { recursive: true, force: true })
    },
  }
}

// Opens the page (the first load hands the token over) and waits for the shell.
export async function openShell(session) {
  const page = await session.context.newPage()
  trackCommands(page)
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(session.url)
  await page.waitForSelector('#qfd-sidenav')
  return { page, errors }
}

// Where a browser test keeps a screenshot (the only place a test writes outside its temporary folders):
// artifacts/ of the build folder whose qfd-bridge it runs (QFD_ARTIFACTS, which CTest sets, names the same
// folder), never the folder the test was started from.
export const artifactsDir = process.env.QFD_ARTIFACTS ? path.resolve(process.env.QFD_ARTIFACTS) : path.join(path.dirname(path.dirname(bridgeBin)), 'artifacts')
export function artifactPath(name) {
  fs.mkdirSync(artifactsDir, { recursive: true })
  return path.join(artifactsDir, name)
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

// Waits for a condition of the test's own (files on disk, say), checking every 50 ms up to the cap.
// A loopback port that nothing listens on now: a server is opened on a free one and closed again.
export const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = net.createServer()
    probe.once('error', reject)
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address()
      probe.close(() => resolve(port))
    })
  })

export async function until(check, what, ms = WAIT_MS) {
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

// Waits until the page has drawn two more frames: the events of what the test just did (a scroll, a click)
// have been handled and what they changed is on screen. A condition on the page, not a delay.
export async function settled(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
}

// Commands in flight per page, counted from the page's requests to /ipc/.
const inFlight = new WeakMap()
export function trackCommands(page) {
  if (inFlight.has(page)) return
  inFlight.set(page, 0)
  const isCommand = (r) => new URL(r.url()).pathname.startsWith('/ipc/')
  const done = (r) => isCommand(r) && inFlight.set(page, inFlight.get(page) - 1)
  page.on('request', (r) => isCommand(r) && inFlight.set(page, inFlight.get(page) + 1))
  page.on('requestfinished', done)
  page.on('requestfailed', done)
}

// Waits until no command of the page is in flight and what their answers changed is drawn: a view that
// loads its data once it is shown has then shown it.
export async function quiet(page) {
  trackCommands(page)
  await until(async () => {
    if (inFlight.get(page) !== 0) return false
    await settled(page)
    return inFlight.get(page) === 0
  }, "the page's commands to be answered")
}

// Shows `dir` in the explorer's primary pane through the page's file-flow hooks and selects `selected` by
// clicking their rows. A refresh still running from the previous command may list its folder once more:
// it goes again until the pane stays at `dir` with its listing loaded.
export async function showFolder(page, dir, selected = []) {
  const flows = (name, ...args) => page.evaluate(([n, a]) => window.__qfdFileFlows[n](...a), [name, args])
  await page.waitForFunction(() => !!window.__qfdFileFlows)
  await until(async () => {
    await flows('navigate', dir)
    await page.waitForSelector('[data-pane="primary"][aria-busy="false"]')
    await settled(page)
    return (await flows('location')) === dir
  }, `the explorer at ${dir}`)
  await waitForLocation(page, dir)
  await flows('select', [])
  for (const [i, p] of selected.entries())
    await page.click(`[data-pane="primary"] [data-entry-path=${JSON.stringify(p)}]`, { modifiers: i ? ['Control'] : [] })
}
