// Help center and guided tours in chromium over qfd-bridge: the first-visit hint, a tour whose progress
// outlives a reload, a replay that records nothing, and resetting the progress.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { openShell, startSession } from './harness.mjs'

let session
before(async () => {
  session = await startSession()
})
after(async () => session?.close())

const PROGRESS_KEY = 'qfd.help.progress.v1'
const progress = (page) => page.evaluate((key) => localStorage.getItem(key), PROGRESS_KEY)
const hint = '[role="status"][data-hint-entry="navigator"]'

// Anchors that other views provide; stand-ins are added only where the page has none, so the tour has
// something to point at either way.
async function ensureAnchors(page, anchors) {
  await page.evaluate((ids) => {
    for (const id of ids) {
      if (document.querySelector(`[data-tour-id="${id}"]`)) continue
      const el = document.createElement('div')
      el.setAttribute('data-tour-id', id)
      el.textContent = id
      Object.assign(el.style, { position: 'fixed', left: '300px', top: `${200 + ids.indexOf(id) * 40}px`, width: '200px', height: '30px' })
      document.body.appendChild(el)
    }
  }, anchors)
}

test('a tour started from the first-visit hint keeps its progress across a reload', async () => {
  const { page, errors } = await openShell(session)
  await page.waitForSelector(hint)
  assert.equal(await progress(page), null)
  await ensureAnchors(page, ['tour-navigator-list', 'tour-global-search'])
  await page.click(`${hint} button:has-text("Guide me through it")`)
  await page.waitForSelector('[data-tour-layer] [role="dialog"]')
  assert.match(await page.textContent('[data-tour-layer]'), /Step 1 of 2\s*Start with your files/)
  assert.equal(await page.isVisible(hint), false)
  await page.click('[data-tour-layer] button:has-text("Next")')
  await page.waitForSelector('[data-tour-layer] :text("Find anything fast")')
  await page.click('[data-tour-layer] button:has-text("Finish")')
  await page.waitForSelector('[data-tour-layer]', { state: 'detached' })
  assert.deepEqual(JSON.parse(await progress(page)), { seen: ['navigator'], done: ['quickstart'] })

  await page.reload()
  await page.waitForSelector('#qfd-sidenav')
  await page.waitForSelector('[data-tour-id="tour-navigator-help"]')
  assert.equal(await page.isVisible(hint), false)
  assert.deepEqual(JSON.parse(await progress(page)), { seen: ['navigator'], done: ['quickstart'] })

  // The "?" opens the help center on its entry, which goes back to the explorer and replays the tour
  // without recording it.
  await page.click('[data-tour-id="tour-navigator-help"]')
  await page.waitForURL(/\/navigator$/)
  await ensureAnchors(page, ['tour-navigator-list', 'tour-navigator-path'])
  await page.waitForSelector('[data-tour-layer] :text("Step 1 of 3")')
  await page.keyboard.press('ArrowRight')
  await page.waitForSelector('[data-tour-layer] :text("Where you are")')
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-tour-layer]', { state: 'detached' })
  assert.deepEqual(JSON.parse(await progress(page)), { seen: ['navigator'], done: ['quickstart'] })

  await page.click('[data-nav-id="help"]')
  await page.waitForSelector('.qfd-help-center')
  assert.deepEqual(await page.$$eval('[data-help-category] > h3', (hs) => hs.map((h) => h.textContent)),
    ['Browse & find', 'Organize your work', 'Connect & extend', 'AI features'])
  await page.click('[data-help-entry="navigator"] > button')
  await page.waitForSelector('.qfd-help-article h1')
  assert.equal(await page.textContent('.qfd-help-article h1'), '浏览文件（此电脑）')
  await page.click('button:has-text("Reset all onboarding progress")')
  await page.click('.qfd-help-reset-yes')
  await page.waitForSelector(':text("Onboarding progress has been reset.")')
  assert.equal(await progress(page), null)
  await page.click('[data-nav-id="navigator"]')
  await page.waitForSelector(hint)
  assert.deepEqual(errors, [])
  await page.close()
})
