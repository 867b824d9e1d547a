// Help center and guided tours in chromium over qfd-bridge: the first-visit hint, a tour whose progress
// outlives a reload, a replay that records nothing, and resetting the progress.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import fs from 'node:fs'
import path from 'node:path'
import { artifactPath, catalog, ipc, openShell, startSession, uiDir, until } from './harness.mjs'

let session
before(async () => {
  session = await startSession()
})
after(async () => session?.close())

const PROGRESS_KEY = 'qfd.help.progress.v1'
const progress = (page) => page.evaluate((key) => localStorage.getItem(key), PROGRESS_KEY)
const hint = '[role="status"][data-hint-entry="navigator"]'

// The tour's highlight frame surrounds the element of the anchor (6 px larger on every side).
async function highlightsAnchor(page, anchor) {
  return page.evaluate((id) => {
    const target = document.querySelector(`[data-tour-id="${id}"]`)?.getBoundingClientRect()
    const frame = document.querySelector('[data-tour-layer] .qfd-tour-frame')?.getBoundingClientRect()
    if (!target || !frame || target.width === 0) return false
    return Math.abs(frame.left - Math.max(0, target.left - 6)) < 2 && Math.abs(frame.width - (target.right + 6 - Math.max(0, target.left - 6))) < 2
  }, anchor)
}

test('a tour started from the first-visit hint keeps its progress across a reload', async () => {
  const { page, errors } = await openShell(session)
  await page.waitForSelector(hint)
  assert.equal(await progress(page), null)
  await page.click(`${hint} button:has-text("Guide me through it")`)
  await page.waitForSelector('[data-tour-layer] [role="dialog"]')
  assert.match(await page.textContent('[data-tour-layer]'), /Step 1 of 2\s*Start with your files/)
  assert.equal(await page.isVisible(hint), false)
  await page.click('[data-tour-layer] button:has-text("Next")')
  await page.waitForSelector('[data-tour-layer] :text("Find anything fast")')
  // The second step points at the title bar's Search Palette button.
  await page.waitForFunction(() => document.querySelector('#qfd-titlebar [data-tour-id="tour-global-search"]'))
  await until(() => highlightsAnchor(page, 'tour-global-search'), 'the highlight on the palette button')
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
  // The guide is named as this host's catalog names it.
  assert.equal(await page.textContent('.qfd-help-article h1'), `Browsing files (${catalog('en').platform.linux.guide.rootLabel})`)
  assert.equal(await page.getAttribute('.qfd-help-article', 'lang'), 'en')
  await page.click('button:has-text("Reset all onboarding progress")')
  await page.click('.qfd-help-reset-yes')
  await page.waitForSelector(':text("Onboarding progress has been reset.")')
  assert.equal(await progress(page), null)
  await page.click('[data-nav-id="navigator"]')
  await page.waitForSelector(hint)
  assert.deepEqual(errors, [])
  await page.close()
})

test('pressing the "?" as the last step of the explorer tour ends the tour and opens its help', async () => {
  const { page, errors } = await openShell(session)
  await page.goto(`${session.origin}/help?entry=navigator&tour=1`)
  await page.waitForURL(/\/navigator$/)
  await page.waitForSelector('[data-tour-layer] :text("Step 1 of 3")')
  await page.keyboard.press('ArrowRight')
  await page.keyboard.press('ArrowRight')
  await page.waitForSelector('[data-tour-layer] :text("Step 3 of 3")')
  await page.click('[data-tour-id="tour-navigator-help"]')
  await page.waitForSelector('.qfd-help-article h1')
  assert.match(page.url(), /\/help\?entry=navigator$/)
  assert.equal(await page.$('[data-tour-layer]'), null, 'the tour does not start again')
  assert.deepEqual(errors, [])
  await page.close()
})

// The first line of an article as the page shows it: its labels filled in from the language's catalog.
function articleTitle(lang, name) {
  const first = fs.readFileSync(path.join(uiDir, 'src', 'help', 'content', lang, `${name}.md`), 'utf8').split('\n')[0]
  const texts = catalog(lang)
  return first.replace(/^# /, '').replace(/\{\{([\w.-]+)\}\}/g, (_m, key) => key.split('.').reduce((o, k) => o[k], texts))
}

test('the help center and its tours speak the interface language', async () => {
  const { page, errors } = await openShell(session)
  const cjk = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u
  for (const lang of ['de', 'fr', 'ja', 'en']) {
    const texts = catalog(lang)
    for (const theme of ['light', 'dark']) {
      assert.equal((await ipc(page, 'settings_set', { patch: { 'core.language': lang, 'core.theme': theme } })).ok, true)
      await page.goto(`${session.origin}/help?entry=work-groups`)
      await page.waitForSelector(`.qfd-help-article[lang="${lang}"] h1`)
      assert.equal(await page.textContent('.qfd-help-article h1'), articleTitle(lang, 'work-groups'))
      const shown = await page.textContent('.qfd-help-center')
      // The labels the article names are the ones the page shows.
      assert.ok(shown.includes(texts.workGroups.runtimeOpenState), `${lang}: ${shown}`)
      if (lang !== 'ja') assert.doesNotMatch(shown, cjk, `${lang}: ${shown}`)
      await page.screenshot({ path: artifactPath(`help-${lang}-${theme}.png`), fullPage: true })
    }
    // The navigator tour, replayed from its entry, in the same language.
    await page.goto(`${session.origin}/help?entry=navigator&tour=1`)
    await page.waitForSelector(`[data-tour-layer] :text("${texts.tour.navigator.list.title}")`)
    assert.ok((await page.textContent('[data-tour-layer]')).includes(texts.tour.navigator.list.body))
    await page.screenshot({ path: artifactPath(`tour-${lang}.png`) })
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-tour-layer]', { state: 'detached' })
  }
  assert.deepEqual(errors, [])
  await page.close()
})

test('the search tour walks from the title-bar button into the open palette', async () => {
  const { page, errors } = await openShell(session)
  await page.goto(`${session.origin}/help?entry=search&tour=1`)
  await page.waitForSelector('[data-tour-layer] :text("One place to search")')
  await until(() => highlightsAnchor(page, 'tour-global-search'), 'the highlight on the palette button')
  // The layer lets the press through to the button, which opens the palette; the next steps are in it.
  await page.click('#qfd-titlebar [data-tour-id="tour-global-search"]')
  await page.waitForSelector('#command-panel-input')
  await page.click('[data-tour-layer] button:has-text("Next")')
  await page.waitForSelector('[data-tour-layer] :text("Type what you remember")')
  await until(() => highlightsAnchor(page, 'tour-search-input'), 'the highlight on the palette input')
  assert.equal(await page.isDisabled('[data-tour-layer] button:has-text("Click the highlighted item")'), true)
  await page.click('#command-panel-input')
  await page.waitForSelector('[data-tour-layer] :text("Choose where to look")')
  await until(() => highlightsAnchor(page, 'tour-search-scopes'), 'the highlight on the scope chips')
  await page.click('[data-tour-layer] button:has-text("Finish")')
  await page.waitForSelector('[data-tour-layer]', { state: 'detached' })

  // With the palette closed the steps inside it find no anchor and are skipped.
  await page.focus('#command-panel-input')
  await page.keyboard.press('Escape')
  await page.waitForSelector('#command-panel-input', { state: 'detached' })
  await page.goto(`${session.origin}/help?entry=search&tour=1`)
  await page.waitForSelector('[data-tour-layer] :text("One place to search")')
  await page.click('[data-tour-layer] button:has-text("Next")')
  await page.waitForSelector('[data-tour-layer]', { state: 'detached' })
  assert.deepEqual(errors, [])
  await page.close()
})
