// Every view of the page in English, German and French shows no Chinese or Japanese character, on a profile
// whose data has none; in German, French and Japanese no English sentence of the back end is on screen; and
// German and French labels fit their buttons. The session is set up so that the back end answers with its
// own texts: rclone missing, the file gateway, the knowledge service and the tool gateway unreachable, an
// update feed that is not there, a rename the file system refuses.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, freePort, ipc, openShell, quiet, showFolder, startSession, until } from './harness.mjs'

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u

let session
let server
let closedPort
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-langs-'))

before(async () => {
  // The update feed answers every request with 404.
  server = http.createServer((req, res) => {
    res.writeHead(404)
    res.end()
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const feed = `http://127.0.0.1:${server.address().port}`
  closedPort = await freePort()
  for (const name of ['notes.txt', 'report.md', 'photo.png']) fs.writeFileSync(path.join(work, name), 'x')
  fs.mkdirSync(path.join(work, 'Documents'))
  // A first start in English: the examples it seeds are in the profile's data.
  session = await startSession({
    args: ['--seed-examples'],
    env: {
      LANG: 'C.UTF-8',
      LC_ALL: '',
      LC_MESSAGES: '',
      ZOLT_RCLONE_EXE: path.join(work, 'no-rclone-here'),
      QFD_TEST_UPDATE_REPO_URL: `${feed}/gh`,
      QFD_TEST_UPDATE_API_BASE_URL: `${feed}/api`,
      QFD_TEST_UPDATE_ALLOWED_HOSTS: '127.0.0.1',
    },
  })
})

after(async () => {
  await session?.close()
  await new Promise((resolve) => server?.close(resolve) ?? resolve())
  fs.rmSync(work, { recursive: true, force: true })
})

// The text a person sees: rendered text nodes (not those of a closed Details disclosure, nor the options of
// a closed list other than the chosen one) and the placeholders and values of the fields shown.
function visibleText(page) {
  return page.evaluate(() => {
    const out = []
    const shown = (el) => el.checkVisibility({ visibilityProperty: true, opacityProperty: false })
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement
      const text = node.textContent.trim()
      if (!text || !el || el.closest('script, style, template')) continue
      const option = el.closest('option')
      if (option && !option.selected) continue
      if (!shown(option ? option.closest('select') : el)) continue
      out.push(text)
    }
    for (const el of document.querySelectorAll('input, textarea')) {
      if (!shown(el) || ['checkbox', 'radio', 'hidden'].includes(el.type)) continue
      if (el.placeholder && !el.value) out.push(el.placeholder)
      if (el.value) out.push(el.value)
    }
    return out
  })
}

// Buttons whose label runs past their edge; a label cut on purpose ends in an ellipsis and shows whole as
// its tooltip, and is left out.
function overflowingButtons(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('button')]
      .filter((b) => b.checkVisibility() && b.textContent.trim())
      .filter((b) => {
        const cut = [b, ...b.querySelectorAll('*')].some((el) => getComputedStyle(el).textOverflow === 'ellipsis' && (el.title || b.title))
        return !cut && b.scrollWidth > b.clientWidth + 1
      })
      .map((b) => b.textContent.trim()),
  )
}

// The views, each with what shows it is there; a view with a section list is read section by section.
const VIEWS = [
  ['explorer', null],
  ['guide', null],
  ['work groups', '/work-groups', '[data-testid="work-groups-page"]'],
  ['projects', '/projects', '[data-testid="projects-page"]'],
  ['AI', '/ai', '[data-testid="ai-page"]'],
  ['extensions', '/extensions', '.qfd-ext__nav'],
  ['knowledge', '/knowledge', '[data-knowledge-view]'],
  ['settings', '/settings', '.qfd-settings__nav'],
  ['help', '/help', '.qfd-help-view'],
]

// Reads one view in the language set; answers [where, text] pairs.
async function readView(page, [name, route, ready]) {
  if (name === 'explorer') {
    await showFolder(page, work)
    // A rename the file system refuses ("File name too long (os error 36)"): the toast says it in words.
    await page.evaluate(([p, n]) => window.__qfdFileFlows.rename(p, n), [path.join(work, 'notes.txt'), 'n'.repeat(300)])
    await page.waitForSelector('.qfd-toast--error .qfd-toast-text')
  } else if (name === 'guide') {
    await page.evaluate(() => window.__qfdFileFlows.navigate('qfd://guide'))
    await page.waitForSelector('[data-guide]')
  } else {
    await page.goto(`${session.origin}${route}`)
    await page.waitForSelector(ready)
  }
  await quiet(page)
  const seen = [[name, await visibleText(page)]]
  overflows.push(...(await overflowingButtons(page)).map((b) => `${name}: ${b}`))
  if (name === 'explorer') {
    renameToasts.push(await page.$eval('.qfd-toast--error .qfd-toast-text', (el) => el.firstChild.textContent.trim()))
    // Dismissed from the page itself: a getting-started tip may lie over the toast's button.
    await page.$$eval('.qfd-toast-dismiss', (buttons) => buttons.forEach((b) => b.click()))
  }
  const sections = await page.$$eval('.qfd-section-nav [data-section]', (els) => els.map((e) => e.getAttribute('data-section')))
  for (const section of sections) {
    await page.click(`.qfd-section-nav [data-section="${section}"]`)
    await quiet(page)
    if (section === 'about') {
      // The update check against a feed that is not there: the failure is said in the interface language.
      await page.click('[data-testid="update-check"]')
      await page.waitForSelector('[data-testid="update-error"]')
      await quiet(page)
    }
    seen.push([`${name} › ${section}`, await visibleText(page)])
    overflows.push(...(await overflowingButtons(page)).map((b) => `${name} › ${section}: ${b}`))
  }
  // Each help entry opened: its hint, its article and its tour.
  const entries = await page.$$eval('[data-help-entry]', (els) => els.map((e) => e.getAttribute('data-help-entry')))
  for (const entry of entries) {
    await page.click(`[data-help-entry="${entry}"] .qfd-help-item-header`)
    await page.waitForSelector(`[data-help-entry="${entry}"] .qfd-help-article`)
    seen.push([`${name} › ${entry}`, await visibleText(page)])
    overflows.push(...(await overflowingButtons(page)).map((b) => `${name} › ${entry}: ${b}`))
  }
  if (name === 'help') assert.ok(entries.length > 0, 'the help center lists its entries')
  return seen
}

function cjkLines(seen) {
  return seen.flatMap(([where, lines]) => lines.filter((l) => CJK.test(l)).map((l) => `${where}: ${l}`))
}

let page
let errors
const backendStrings = new Set()
// The texts of the profile's own data (work groups, projects).
const ownData = new Set()
const renameToasts = []
const overflows = []

test('every view in English, German and French is in that language, and German and French labels fit', async () => {
  ;({ page, errors } = await openShell(session))
  // What the back end answers, to look for its English sentences on the German, French and Japanese pages.
  page.on('response', async (r) => {
    if (!new URL(r.url()).pathname.startsWith('/ipc/')) return
    collectStrings(await r.json().catch(() => null), backendStrings)
  })
  const patch = {
    'power.zoltGatewayUrl': `http://127.0.0.1:${closedPort}`,
    'power.zoltKnowledgeServiceUrl': `http://127.0.0.1:${closedPort}`,
  }
  assert.equal((await ipc(page, 'settings_set', { patch })).ok, true)
  const pack = process.env.QFD_PACKS_DIR && path.join(process.env.QFD_PACKS_DIR, 'zolt.tool-runtime')
  if (pack && fs.existsSync(pack)) {
    assert.equal((await ipc(page, 'extension_host_install_pack', { sourcePath: pack })).ok, true)
    assert.equal((await ipc(page, 'extension_host_set_pack_enabled', { id: 'zolt.tool-runtime', enabled: true })).ok, true)
  }
  const group = await ipc(page, 'work_groups_create', { name: 'Quarterly planning with the design team', liveOpenState: null })
  assert.equal(group.ok, true, JSON.stringify(group))
  const added = await ipc(page, 'work_groups_add_member', {
    workGroupId: group.value.document.activeWorkGroupId,
    memberPath: work,
    liveOpenState: { tabGroups: [], currentTabGroupIndex: 0, currentTabIndex: 0 },
  })
  assert.equal(added.ok, true, JSON.stringify(added))
  const project = await ipc(page, 'projects_workspace_create', {
    displayName: 'Website relaunch',
    description: 'Pages, images and copy for the new site',
    slug: null,
    workGroupId: group.value.document.activeWorkGroupId,
  })
  assert.equal(project.ok, true, JSON.stringify(project))
  // The profile's data has no Chinese or Japanese: the examples of the first start are in English.
  for (const cmd of ['work_groups_get', 'projects_workspace_list']) {
    const data = await ipc(page, cmd)
    assert.equal(data.ok, true, JSON.stringify(data))
    assert.doesNotMatch(JSON.stringify(data.value), CJK)
  }
  const groups = (await ipc(page, 'work_groups_get')).value
  assert.ok(groups.workGroups.some((g) => g.name === 'Example Work Group 1'), JSON.stringify(groups.workGroups.map((g) => g.name)))
  // The profile's data is shown as it is in every language: its texts are no sentence of the back end.
  for (const cmd of ['work_groups_get', 'projects_workspace_list']) collectStrings((await ipc(page, cmd)).value, ownData)

  const found = []
  const labelsCut = []
  const seenIn = {}
  for (const lang of ['en', 'de', 'fr']) {
    assert.equal((await ipc(page, 'settings_set', { patch: { 'core.language': lang } })).ok, true)
    await page.goto(`${session.origin}/navigator`)
    await until(() => page.evaluate((l) => document.documentElement.lang === l, lang), `the page in ${lang}`)
    seenIn[lang] = []
    for (const view of VIEWS) seenIn[lang].push(...(await readView(page, view)))
    found.push(...cjkLines(seenIn[lang]).map((l) => `${lang} ${l}`))
    if (lang !== 'en') labelsCut.push(...overflows.map((l) => `${lang} ${l}`))
    overflows.length = 0
    await page.screenshot({ path: artifactPath(`interface-languages-${lang}.png`), fullPage: true })
  }
  assert.deepEqual(found, [])
  // German and French labels fit their buttons.
  assert.deepEqual([...new Set(labelsCut)], [])
  // Nor does German or French show the back end's English ("Permission denied (os error 13)").
  assert.deepEqual([...new Set(['de', 'fr'].flatMap((lang) => backendSentencesShown(seenIn[lang]).map((l) => `${lang} ${l}`)))], [])
  // The system's reason is in the interface language too, not "File name too long (os error 36)".
  const said = (lang) => catalog(lang).fileOps.error.io_failed_reason.replace('{reason}', catalog(lang).backend.os.e36)
  assert.deepEqual(renameToasts, ['en', 'de', 'fr'].map(said))
  assert.deepEqual(errors, [])
})

// Every string inside an answer.
function collectStrings(value, into) {
  if (typeof value === 'string') into.add(value)
  else if (value && typeof value === 'object') for (const x of Object.values(value)) collectStrings(x, into)
}

// An English sentence: four words or more in Latin letters apart by blanks, no Chinese or Japanese, not an
// address.
const englishSentence = (s) =>
  s.length < 400 && !CJK.test(s) && !/^\w+:\/\//.test(s) && /[A-Za-z]{2,}(?:[,:;()'’]*\s+\(?[A-Za-z]{2,}){3,}/.test(s) && !ownData.has(s)

// The back end's English sentences among the lines seen. Numbers are left out of the comparison: a text
// pushed to the page may differ from the one answered before only in a count or a duration ("after 0 ms").
function backendSentencesShown(seen) {
  const shape = (text) => text.replace(/\d+/g, '#')
  const sentences = [...backendStrings].filter(englishSentence).map(shape)
  return seen.flatMap(([where, lines]) => lines.flatMap((l) => sentences.filter((b) => shape(l).includes(b)).map((b) => `${where}: ${b}`)))
}

test('in Japanese no English sentence of the back end is on screen', async () => {
  assert.equal((await ipc(page, 'settings_set', { patch: { 'core.language': 'ja' } })).ok, true)
  await page.goto(`${session.origin}/navigator`)
  await until(() => page.evaluate(() => document.documentElement.lang === 'ja'), 'the page in Japanese')
  const seen = []
  for (const view of VIEWS) seen.push(...(await readView(page, view)))
  const shown = backendSentencesShown(seen)
  assert.deepEqual([...new Set(shown)], [])
  assert.deepEqual(renameToasts.at(-1), catalog('ja').fileOps.error.io_failed_reason.replace('{reason}', catalog('ja').backend.os.e36))
  await page.screenshot({ path: artifactPath('interface-languages-ja.png'), fullPage: true })
  assert.deepEqual(errors, [])
  await page.close()
})
