// The knowledge service's front end in chromium over qfd-bridge, against a loopback server that plays the
// service (bearer token checked): the palette's knowledge scope finds a document, the dialog renders it
// with its secret chip and its image from inside the root, the chip unlocks the vault and shows the
// secret, the knowledge page reports the service (and an address the token must not go to), and a closed
// palette asks it nothing.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, ipc, openShell, quiet, startSession } from './harness.mjs'

const TOKEN = 'e2e-token-1234'
const ENTRY = '[REDACTED:prod_db:0123abcd]'
const SECRET = 'hunter2-secret'
// A 2 x 2 red PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64')

let session
let service
let fixtureRoot
let kbRoot
const seen = []
let unlocked = false

function reply(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json' })
  res.end(JSON.stringify(body))
}

before(async () => {
  fixtureRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-knowledge-'))
  kbRoot = path.join(fixtureRoot, 'kb')
  fs.mkdirSync(path.join(kbRoot, 'notes', 'img'), { recursive: true })
  fs.writeFileSync(path.join(kbRoot, 'notes', 'img', 'p.png'), PNG)
  const content = [
    '# Budget plan',
    '',
    `The database password is [vault:prod_db:0123abcd] and again ${ENTRY}.`,
    '',
    '- [x] reviewed',
    '- [ ] approved',
    '',
    '![chart](img/p.png)',
    '',
    '<script>window.__pwned = 1</script>',
  ].join('\n')
  fs.writeFileSync(path.join(kbRoot, 'notes', 'budget.md'), content)
  service = http.createServer((req, res) => {
    let body = ''
    req.on('data', (c) => (body += c))
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, auth: req.headers.authorization ?? null, body })
      if (req.url === '/health') return reply(res, 200, { vault: { configured: true }, index: { configured: true, root: kbRoot } })
      if (req.headers.authorization !== `Bearer ${TOKEN}`) return reply(res, 401, { code: 'unauthorized', reason: 'token' })
      const args = body ? JSON.parse(body) : {}
      if (req.url === '/search')
        return reply(res, 200, {
          hits: args.query === 'budget' ? [{ path: 'notes/budget.md', title: 'Budget plan', line: 1, lines: '1-3', score: 2.5, snippet: 'The database password…' }] : [],
          total: 1,
          root: kbRoot,
        })
      if (req.url === '/doc') {
        if (args.path !== 'notes/budget.md') return reply(res, 404, { code: 'doc_not_found', reason: 'no' })
        return reply(res, 200, { ok: true, path: 'notes/budget.md', root: kbRoot, content })
      }
      if (req.url === '/vault/unlock') unlocked = true
      if (req.url === '/vault/lock') unlocked = false
      if (req.url.startsWith('/vault/') && req.url !== '/vault/reveal')
        return reply(res, 200, { ok: true, window: { active: unlocked, expiresAt: null }, mapExists: true })
      if (req.url === '/vault/reveal') {
        if (!unlocked) return reply(res, 403, { code: 'unlock_required', reason: 'locked' })
        return reply(res, 200, { name: 'db', label: 'prod_db', value: SECRET })
      }
      reply(res, 404, { code: 'not_found', reason: '' })
    })
  })
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve))
  process.env.QFD_KNOWLEDGE_SERVICE_URL = `http://127.0.0.1:${service.address().port}/`
  process.env.QFD_KNOWLEDGE_SERVICE_TOKEN = ` ${TOKEN} `
  session = await startSession()
})
after(async () => {
  await session?.close()
  await new Promise((resolve) => service?.close(resolve))
  fs.rmSync(fixtureRoot, { recursive: true, force: true })
})

const en = catalog('en')

test('search, open a document, unlock the vault and show the secret', async () => {
  const { page, errors } = await openShell(session)
  await page.keyboard.press('Control+Shift+P')
  await page.waitForSelector('#command-panel-input')
  await page.keyboard.type('budget')
  await page.waitForSelector('[data-palette-source="knowledge"] [role="option"]')
  const rows = await page.$$eval('[data-palette-source="knowledge"] [role="option"]', (els) =>
    els.map((r) => ({ title: r.querySelector('.qfd-palette-title')?.textContent, subtitle: r.querySelector('.qfd-palette-subtitle')?.textContent ?? '' })),
  )
  assert.deepEqual(rows, [{ title: 'Budget plan', subtitle: 'The database password…' }])
  const search = seen.find((s) => s.url === '/search')
  assert.deepEqual(JSON.parse(search.body), { dedup: 'file', query: 'budget', topk: 8 })
  assert.equal(search.auth, `Bearer ${TOKEN}`)

  await page.click('[data-palette-source="knowledge"] [role="option"]')
  await page.waitForSelector('[data-knowledge-doc] .kchip')
  // The title is the document's name without .md.
  assert.equal(await page.$eval('[data-knowledge-doc] .kdoc-title', (e) => e.textContent), 'budget')
  // One chip per spelling of the same secret, both for one entry.
  assert.deepEqual(await page.$$eval('[data-knowledge-doc] .kchip', (els) => els.map((e) => e.dataset.entry)), [ENTRY, ENTRY])
  assert.equal(await page.$$eval('[data-knowledge-doc] input[type="checkbox"][disabled]', (els) => els.length), 2)
  assert.equal(await page.evaluate(() => window.__pwned), undefined)
  await page.waitForFunction(() => document.querySelector('[data-knowledge-doc] img')?.getAttribute('src')?.startsWith('data:image/'), null)
  await page.screenshot({ path: artifactPath('knowledge-document.png') })

  // Show: the vault is locked, the prompt unlocks it, and both chips show the value.
  await page.click('[data-knowledge-doc] .kchip >> nth=0 >> .kchip-btn >> nth=1')
  await page.waitForSelector('#qfd-confirm-dialog-ok')
  assert.equal(await page.$eval('#qfd-confirm-dialog-ok', (e) => e.textContent.trim()), en.searchPalette.vault.unlockConfirm)
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForSelector('[data-knowledge-doc] .kchip--revealed .kchip-value')
  assert.deepEqual(await page.$$eval('[data-knowledge-doc] .kchip-value', (els) => els.map((e) => e.textContent)), [SECRET, SECRET])
  assert.deepEqual(JSON.parse(seen.find((s) => s.url === '/vault/unlock').body), { confirm: true, ttl: 600 })
  await page.screenshot({ path: artifactPath('knowledge-secret-shown.png') })
  // Hide at once.
  await page.click('[data-knowledge-doc] .kchip >> nth=0 >> .kchip-btn >> nth=1')
  await page.waitForSelector('[data-knowledge-doc] .kchip--revealed', { state: 'detached' })

  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-knowledge-doc]', { state: 'detached' })
  assert.deepEqual(errors, [])
})

test('the knowledge page reports the service', async () => {
  const { page, errors } = await openShell(session)
  await page.goto(`${session.origin}/knowledge`)
  await page.waitForSelector('[data-knowledge-banner]')
  assert.equal((await page.$eval('[data-knowledge-banner]', (e) => e.textContent)).trim(), `${en.common.yes} ${en.knowledgePage.statusOnline}`)
  assert.equal(await page.$eval('[data-knowledge-url]', (e) => e.textContent.trim()), `http://127.0.0.1:${service.address().port}`)
  assert.equal(await page.$eval('[data-knowledge-index]', (e) => e.textContent.trim()), kbRoot)
  assert.equal(await page.$eval('[data-knowledge-vault]', (e) => e.textContent.trim()), en.knowledgePage.vaultConfigured)
  await page.screenshot({ path: artifactPath('knowledge-page.png') })
  assert.deepEqual(errors, [])
})

test('a closed palette asks the knowledge service and the file search nothing while the views change', async () => {
  const { page, errors } = await openShell(session)
  const fileSearches = []
  page.on('request', (r) => new URL(r.url()).pathname === '/ipc/discovery_search' && fileSearches.push(r.url()))
  await page.keyboard.press('Control+Shift+P')
  await page.waitForSelector('#command-panel-input')
  await page.keyboard.type('budget')
  await page.waitForSelector('[data-palette-source="knowledge"] [role="option"]')
  await page.keyboard.press('Escape')
  await page.waitForSelector('#command-panel-input', { state: 'detached' })
  await quiet(page)
  const searches = () => seen.filter((s) => s.url === '/search').length
  const before = { knowledge: searches(), files: fileSearches.length }
  assert.ok(before.knowledge > 0 && before.files > 0)

  for (const view of ['work-groups', 'projects', 'ai', 'extensions', 'settings', 'help', 'navigator', 'settings', 'navigator']) {
    await page.click(`#qfd-sidenav [data-nav-id="${view}"]`)
    await quiet(page)
  }
  // Longer than the pause the palette's sources wait before they ask, on the page's own clock.
  const now = await page.evaluate(() => performance.now())
  await page.waitForFunction((t) => performance.now() > t + 1000, now)
  await quiet(page)
  assert.deepEqual({ knowledge: searches(), files: fileSearches.length }, before)
  assert.deepEqual(errors, [])
})

test('an address that would carry the token in the clear gets none, and the page says so in its language', async () => {
  // 0.0.0.0 reaches the loopback service here, but by its address it is another machine.
  const elsewhere = `http://0.0.0.0:${service.address().port}`
  const other = await startSession({ env: { QFD_KNOWLEDGE_SERVICE_URL: elsewhere } })
  try {
    const { page, errors } = await openShell(other)
    const from = seen.length
    for (const [lang, theme] of [
      ['de', 'light'],
      ['ja', 'dark'],
    ]) {
      assert.equal((await ipc(page, 'settings_set', { patch: { 'core.language': lang, 'core.theme': theme } })).ok, true)
      await page.goto(`${other.origin}/knowledge`)
      await page.waitForSelector('[data-knowledge-banner][data-auth="insecure"]')
      const texts = catalog(lang)
      assert.equal(
        (await page.$eval('[data-knowledge-banner]', (e) => e.textContent)).trim(),
        `${texts.common.no} ${texts.knowledgePage.statusInsecure.replace('{url}', elsewhere)}`,
      )
      await page.screenshot({ path: artifactPath(`knowledge-page-insecure-${lang}-${theme}.png`) })
    }
    // Only the health probe, which carries no token, reached the service.
    const reached = seen.slice(from)
    assert.deepEqual([...new Set(reached.map((s) => s.url))], ['/health'])
    assert.ok(reached.every((s) => s.auth === null))
    assert.deepEqual(errors, [])
  } finally {
    await other.close()
  }
})
