// What a user on this host reads, in chromium over qfd-bridge: a pack that brings its own route offers its
// palette command and search entry (and they lead to its page); counts take their singular and plural
// forms; texts that would send a Linux user to a Windows facility read as their Linux replacements.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, ipc, openShell, startSession, typeAddress, until, waitForLocation } from './harness.mjs'

const en = catalog('en')
const linux = catalog('en').platform.linux
let session
let work

const MANIFEST = {
  id: 'demo.routed',
  name: 'Routed Demo',
  version: '1.0.0',
  apiVersion: 'feature-pack.1',
  permissions: ['uiCommands'],
  contributions: {
    routes: [
      {
        path: '/demo-tools',
        name: 'demo-tools',
        entry: 'builtin:tool-runtime',
      },
    ],
    commands: [
      {
        id: 'demo.open-tools',
        labelKey: 'Open the demo tools',
        route: '/demo-tools',
      },
    ],
    search: [
      {
        id: 'demo-tools-search',
        labelKey: 'Demo tools page',
        keywords: ['quokka'],
        route: '/demo-tools',
      },
    ],
  },
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-texts-'))
  fs.mkdirSync(path.join(work, 'pack'))
  fs.writeFileSync(path.join(work, 'pack', 'pack.json'), JSON.stringify(MANIFEST))
  fs.mkdirSync(path.join(work, 'one', 'only folder'), { recursive: true })
  fs.writeFileSync(path.join(work, 'one', 'only file.txt'), 'x')
  // The rclone row then says how to install it.
  session = await startSession({
    env: { ZOLT_RCLONE_EXE: path.join(work, 'no-rclone-here') },
  })
})
after(async () => {
  await session?.close()
  fs.rmSync(work, { recursive: true, force: true })
})

// The contrast ratio of two CSS rgb() colours, as the accessibility guidelines define it.
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, b2] = css
      .match(/\d+(\.\d+)?/g)
      .slice(0, 3)
      .map((v) => {
        const c = Number(v) / 255
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
      })
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2
  }
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}

async function palette(page, query) {
  await page.keyboard.press('Control+Shift+P')
  await page.waitForSelector('#command-panel-input', { timeout: 120000 })
  await page.fill('#command-panel-input', query)
}

test('a pack with its own route offers its palette command and search entry', async () => {
  const { page, errors } = await openShell(session)
  const installed = await ipc(page, 'extension_host_install_pack', {
    sourcePath: path.join(work, 'pack'),
  })
  assert.equal(installed.ok && installed.value.success, true, JSON.stringify(installed))
  assert.equal(
    (
      await ipc(page, 'extension_host_set_pack_enabled', {
        id: 'demo.routed',
        enabled: true,
      })
    ).ok,
    true,
  )
  await page.reload()
  await page.waitForSelector('#qfd-sidenav', { timeout: 120000 })

  await palette(page, 'quokka')
  await page.waitForSelector('[data-palette-source="extensions"] [role="option"]', { timeout: 120000 })
  const entries = await page.$$eval('[data-palette-source="extensions"] .qfd-palette-title', (els) => els.map((e) => e.textContent))
  assert.deepEqual(entries, ['Demo tools page'])
  await page.screenshot({
    path: artifactPath('page-texts-palette-search.png'),
  })
  await page.keyboard.press('Escape')

  await palette(page, 'Open the demo tools')
  await page.waitForSelector('[role="option"]:has-text("Open the demo tools")', { timeout: 120000 })
  await page.screenshot({
    path: artifactPath('page-texts-palette-command.png'),
  })
  await page.click('[role="option"]:has-text("Open the demo tools")')
  await page.waitForURL(/\/demo-tools$/, { timeout: 120000 })
  await page.waitForSelector('[data-tool-runtime-view]', { timeout: 120000 })
  assert.deepEqual(errors, [])
  await page.close()
})

test('counts take their plural forms', async () => {
  const { page, errors } = await openShell(session)
  const one = path.join(work, 'one')
  await typeAddress(page, one)
  await waitForLocation(page, one)
  await until(async () => /\bfile/.test(await page.textContent('#qfd-status-primary')), 'the status bar counts', 120000)
  const status = await page.textContent('#qfd-status-primary')
  assert.match(status, /^1 folder · 1 file\b/)

  const created = await ipc(page, 'work_groups_create', {
    name: 'Plural check',
    liveOpenState: null,
  })
  assert.equal(created.ok, true, JSON.stringify(created))
  const id = created.value.document.activeWorkGroupId
  const added = await ipc(page, 'work_groups_add_member', {
    workGroupId: id,
    memberPath: one,
    liveOpenState: {
      tabGroups: [],
      currentTabGroupIndex: 0,
      currentTabIndex: 0,
    },
  })
  assert.equal(added.ok, true, JSON.stringify(added))
  await page.goto(`${session.origin}/work-groups`)
  await page.waitForSelector(`[data-list-item-id="${id}"] .qfd-ld__meta`, {
    timeout: 120000,
  })
  assert.equal((await page.textContent(`[data-list-item-id="${id}"] .qfd-ld__meta`)).trim(), '1 member')
  // The whole name is there on hover, also where the list cuts it.
  assert.equal(await page.getAttribute(`[data-list-item-id="${id}"] .qfd-ld__name`, 'title'), 'Plural check')
  await page.screenshot({ path: artifactPath('page-texts-plurals.png') })
  assert.deepEqual(errors, [])
  await page.close()
})

test('texts that point to a Windows facility read as their Linux replacements', async () => {
  const { page, errors } = await openShell(session)
  await page.goto(`${session.origin}/settings/about`)
  await page.waitForSelector('[data-link="releases"]', { timeout: 120000 })
  assert.match(await page.textContent('[data-link="releases"]'), new RegExp(linux.about.link.releases.desc.replace(/[.()]/g, '\\$&')))
  assert.doesNotMatch(await page.textContent('[data-link="releases"]'), /Windows/)
  assert.notEqual(linux.about.link.releases.desc, en.about.link.releases.desc)

  await page.goto(`${session.origin}/settings/health`)
  await page.waitForSelector('.qfd-health__fix', { timeout: 120000 })
  await until(async () => (await page.evaluate(() => document.body.innerText)).includes('rclone config'), 'the rclone row', 120000)
  const health = await page.evaluate(() => document.body.innerText)
  assert.ok(health.includes(linux.health.deps.items.rclone.missing.fix), health)
  assert.doesNotMatch(health, /winget/)
  await page.screenshot({
    path: artifactPath('page-texts-health.png'),
    fullPage: true,
  })
  assert.deepEqual(errors, [])
  await page.close()
})

test('the accent button of the providers page keeps its label readable on hover', async () => {
  const { page, errors } = await openShell(session)
  for (const theme of ['light', 'dark']) {
    assert.equal((await ipc(page, 'settings_set', { patch: { 'core.theme': theme } })).ok, true)
    await page.goto(`${session.origin}/extensions/providers`)
    await page.waitForSelector('[data-providers-list]:not([disabled])', { timeout: 120000 })
    await page.hover('[data-providers-list]')
    const [fill, text] = await page.$eval('[data-providers-list]', (b) => [getComputedStyle(b).backgroundColor, getComputedStyle(b).color])
    // The label stays readable on the hover fill: at least the contrast that large text needs.
    assert.ok(contrast(fill, text) >= 3, `${theme}: label ${text} on ${fill}`)
    await page.screenshot({ path: artifactPath(`page-texts-providers-hover-${theme}.png`) })
  }
  assert.deepEqual(errors, [])
  await page.close()
})
