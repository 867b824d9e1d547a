// A remote of Debian's rclone in the explorer, over qfd-bridge in chromium: the address bar opens
// zolt://rclone/<remote>/…, the fixture files are listed, and opening one downloads it through rclone into
// the private downloads folder, which the explorer then shows with the file selected.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, openShell, startSession, typeAddress as typeWithKeys } from './harness.mjs'

let session
let work
before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-rclone-'))
  const fixture = path.join(work, 'fixture')
  fs.mkdirSync(path.join(fixture, 'photos 2024'), { recursive: true })
  fs.writeFileSync(path.join(fixture, 'quarterly report.txt'), 'numbers\n')
  fs.writeFileSync(path.join(fixture, 'résumé 履歴.md'), '# cv\n')
  fs.writeFileSync(path.join(fixture, 'photos 2024', 'beach.txt'), 'sand')
  const config = path.join(work, 'rclone.conf')
  fs.writeFileSync(config, `[disk]\ntype = local\n\n[fixture]\ntype = alias\nremote = disk:${fixture}\n`)
  process.env.RCLONE_CONFIG = config
  process.env.ZOLT_GATEWAY_URL = 'http://127.0.0.1:1' // no gateway: rclone answers
  session = await startSession()
})
after(async () => {
  await session?.close()
  fs.rmSync(work, { recursive: true, force: true })
})

const LIST = '[data-tour-id="tour-navigator-list"]'
const rowNames = (page) => page.$$eval(`${LIST} .row[data-entry-path] .name`, (els) => els.map((e) => e.textContent.trim()))

async function typeAddress(page, text) {
  // A click on the breadcrumb row's empty end opens the address bar, unless it is open already.
  await page.waitForSelector('#navigator-crumb-menu, #address-input')
  if (!(await page.$('#address-input'))) await page.click('#navigator-crumb-menu', { position: { x: 600, y: 8 } })
  await page.waitForSelector('#address-input')
  await page.fill('#address-input', text)
  await page.press('#address-input', 'Enter')
}

async function waitForRows(page, want) {
  await page.waitForFunction(
    ([sel, names]) => {
      const got = [...document.querySelectorAll(`${sel} .row[data-entry-path] .name`)].map((e) => e.textContent.trim())
      return names.every((n) => got.includes(n))
    },
    [LIST, want]
  )
}

test('the explorer lists an rclone remote and downloads a file from it', async () => {
  const { page, errors } = await openShell(session)
  await page.waitForSelector('[data-tab-group-index]')

  await typeAddress(page, 'zolt://rclone')
  await waitForRows(page, ['disk', 'fixture'])

  await typeAddress(page, 'zolt://rclone/fixture')
  await waitForRows(page, ['photos 2024', 'quarterly report.txt', 'résumé 履歴.md'])
  await page.screenshot({ path: artifactPath('providers-rclone-listing.png') })

  await page.dblclick(`${LIST} .row[data-entry-path="zolt://rclone/fixture/photos 2024"]`)
  await waitForRows(page, ['beach.txt'])
  await page.keyboard.press('Alt+ArrowUp')
  await waitForRows(page, ['quarterly report.txt'])

  await page.dblclick(`${LIST} .row[data-entry-path="zolt://rclone/fixture/quarterly report.txt"]`)
  const downloads = path.join(session.configDir, '..', '..', 'data', 'com.quenfold.app', 'provider-downloads')
  const saved = path.join(downloads, 'quarterly report.txt')
  await page.waitForFunction(
    (p) => document.querySelector('[data-testid="primary-location"]')?.textContent === p,
    path.resolve(downloads)
  )
  await waitForRows(page, ['quarterly report.txt'])
  assert.equal(fs.readFileSync(saved, 'utf8'), 'numbers\n')
  assert.equal(fs.statSync(downloads).mode & 0o777, 0o700)
  assert.deepEqual(await rowNames(page), ['quarterly report.txt'])

  // A remote rclone's configuration does not hold is named as not configured, with rclone's own words
  // under the one disclosure label every provider error box uses.
  const en = catalog('en')
  await typeWithKeys(page, 'zolt://rclone/nosuch')
  const banner = await page.waitForSelector('[data-error-kind="remoteMissing"]')
  assert.equal((await banner.$eval('.banner-text', (e) => e.textContent)).trim(), en.providers.error.remoteMissing)
  assert.equal((await banner.$eval('summary', (e) => e.textContent)).trim(), en.providers.error.rawDetails)
  assert.match(await banner.$eval('code', (e) => e.textContent), /didn't find section in config file/)
  await page.screenshot({ path: artifactPath('providers-remote-missing.png') })
  assert.deepEqual(errors, [])
})
