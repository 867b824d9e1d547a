// The explorer's chrome in chromium over qfd-bridge at the window's default size: the modifier guide
// while Ctrl or Alt is held, the guide page's Providers section and card tones, and, in German and French,
// a toolbar that keeps one row of commands and breadcrumbs that keep the current folder in sight.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, ipc, openShell, startSession, until } from './harness.mjs'

const CAP = 120000
let session, page, errors, fx, deep

before(async () => {
  fx = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-guides-'))
  deep = path.join(fx, 'Projekte 2026', 'Kundenunterlagen und Angebote', 'Quartalsberichte der Abteilung')
  fs.mkdirSync(deep, { recursive: true })
  fs.writeFileSync(path.join(deep, 'bericht.txt'), 'x')
  session = await startSession()
  ;({ page, errors } = await openShell(session))
  await page.setViewportSize({ width: 1100, height: 720 })
})
after(async () => {
  await session?.close()
  fs.rmSync(fx, { recursive: true, force: true })
})

const flows = (name, ...args) => page.evaluate(([n, a]) => window.__qfdFileFlows[n](...a), [name, args])
async function show(location) {
  await until(async () => {
    if ((await flows('location')) !== location) await flows('navigate', location)
    return (await flows('location')) === location
  }, `the explorer at ${location}`, CAP)
}
const badges = () => page.$$eval('.qfd-guide-badge', (els) => els.map((e) => e.textContent.trim()))
// The badges that cross or touch another badge or a tab's close button (less than 2 px apart), as "a × b".
const crossings = () =>
  page.evaluate(() => {
    const boxes = (sel, name) =>
      [...document.querySelectorAll(sel)].map((e) => [name(e), e.getBoundingClientRect()]).filter(([, r]) => r.width > 0)
    const badges = boxes('.qfd-guide-badge', (e) => e.textContent.trim())
    const closes = boxes('.qfd-tab-close', () => 'close')
    const cross = (a, b) => a.left < b.right + 2 && b.left < a.right + 2 && a.top < b.bottom + 2 && b.top < a.bottom + 2
    const out = []
    badges.forEach(([name, box], i) => {
      for (const [other, r] of [...badges.slice(i + 1), ...closes]) if (cross(box, r)) out.push(`${name} × ${other}`)
    })
    return out
  })

test('holding Ctrl or Alt shows the modifier guide', async () => {
  await show(fx)
  for (let i = 0; i < 2; i++) await page.click('[data-tab-new]')
  await show(fx)
  await page.evaluate(() => document.activeElement?.blur())
  assert.deepEqual(await badges(), [])

  await page.keyboard.down('Control')
  await page.waitForSelector('.qfd-guide-badge', { timeout: CAP })
  const ctrl = await badges()
  assert.deepEqual(await crossings(), [])
  await page.screenshot({ path: artifactPath('guide-ctrl.png') })
  await page.keyboard.up('Control')
  for (const want of ['1', '2', '3', 'Ctrl+T', 'Ctrl+L', 'Ctrl+E']) assert.ok(ctrl.includes(want), `${want} in ${ctrl}`)
  await page.waitForSelector('.qfd-guide-badge', { state: 'detached', timeout: CAP })

  // Alt opens the work-group menu with the switch keys, and closes it again on release.
  await page.keyboard.down('Alt')
  await page.waitForSelector('#navigator-work-group-menu [role="menu"] .qfd-guide-badge', { timeout: CAP })
  const alt = await badges()
  assert.deepEqual(await crossings(), [])
  await page.screenshot({ path: artifactPath('guide-alt.png') })
  await page.keyboard.up('Alt')
  for (const want of ['`', 'Alt+←', 'Alt+↑', 'Alt+D']) assert.ok(alt.includes(want), `${want} in ${alt}`)
  await page.waitForSelector('#navigator-work-group-menu [role="menu"]', { state: 'detached', timeout: CAP })

  // A key other than a digit ends the guide before it shows: Ctrl+T opens a tab and nothing else.
  const tabs = await page.$$eval('[data-tab-group-index]', (els) => els.length)
  await page.keyboard.press('Control+KeyT')
  await until(async () => (await page.$$eval('[data-tab-group-index]', (els) => els.length)) === tabs + 1, 'the new tab', CAP)
  assert.deepEqual(await badges(), [])
  assert.deepEqual(errors, [])
})

test('the guide page has its Providers section and each card its own tone', async () => {
  await show('qfd://guide')
  const section = '[data-guide-section="providers"]'
  await page.waitForSelector(`${section} [data-guide-card="zolt://root"]`, { timeout: CAP })
  const en = catalog('en')
  assert.match(await page.textContent(`${section} [data-guide-card="zolt://root"]`), new RegExp(en.guide.providersRoot))
  const backends = (await ipc(page, 'provider_backends')).value ?? []
  await until(async () => (await page.$$(`${section} .guide-card`)).length === 1 + backends.length, 'a card per backend', CAP)
  for (const b of backends) assert.ok(await page.$(`${section} [data-guide-card="zolt://${b.id}"]`), b.id)
  if (!backends.length) assert.match(await page.textContent(section), new RegExp(en.guide.emptyProviders))

  // The tones are tokens of their own, so the home, recent and recycle cards differ in colour.
  const tone = (sel) => page.$eval(sel, (el) => getComputedStyle(el.querySelector('.guide-icon')).color)
  const colours = new Set([
    await tone('[data-guide-section="folders"] .guide-card'),
    await tone('[data-guide-section="recycle"] .guide-card'),
    await tone(`${section} .guide-card`),
  ])
  assert.equal(colours.size, 3, [...colours].join(' '))
  assert.deepEqual(errors, [])
})

test('German and French keep the toolbar on two rows and the current folder in sight', async () => {
  for (const lang of ['de', 'fr']) {
    await ipc(page, 'settings_set', { patch: { 'core.language': lang } })
    await page.reload()
    await page.waitForSelector('#qfd-sidenav')
    // The explorer's start restores the saved tabs; a folder opened before that would be replaced by them.
    await page.waitForFunction(() => performance.getEntriesByName('navigator:open_state_ready').length > 0, null, { timeout: CAP })
    await show(deep)
    await page.waitForSelector('.qfd-crumb--current', { timeout: CAP })
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath(`toolbar-${lang}.png`) })
    const layout = await page.evaluate(() => {
      const bar = document.querySelector('.qfd-navtoolbar').getBoundingClientRect()
      const crumbs = document.querySelector('#navigator-crumb-menu').getBoundingClientRect()
      const current = document.querySelector('.qfd-crumb--current')
      const box = current.getBoundingClientRect()
      const rows = new Set([...document.querySelectorAll('.qfd-navtoolbar-commands > *')].map((el) => Math.round(el.getBoundingClientRect().top)))
      return {
        rows: rows.size,
        barHeight: bar.height,
        currentVisible: box.left >= crumbs.left - 1 && box.right <= crumbs.right + 1,
        currentWhole: current.scrollWidth <= current.clientWidth + 1,
        text: current.textContent.trim(),
      }
    })
    assert.equal(layout.rows, 1, `${lang}: the commands keep one row`)
    assert.ok(layout.barHeight < 90, `${lang}: two rows at most, not ${layout.barHeight}px`)
    assert.equal(layout.text, 'Quartalsberichte der Abteilung')
    assert.ok(layout.currentVisible && layout.currentWhole, `${lang}: the current folder is shown whole`)
    // The labels stay as the buttons' tooltips while only the icons are shown.
    assert.equal(await page.getAttribute('#navigator-dual-pane', 'title'), catalog(lang).chrome.dualPane)
  }
  await ipc(page, 'settings_set', { patch: { 'core.language': 'en' } })
  assert.deepEqual(errors, [])
})
