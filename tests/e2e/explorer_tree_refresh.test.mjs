// What the explorer reads and shows around folders and links, in chromium over qfd-bridge: the folder tree
// lists only the folders on the way down, a pane reads again a folder that a failed move touched, and links
// that cannot be followed say why, with their targets' paths resolved. Every step is checked on disk.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, openShell, quiet, showFolder, startSession } from './harness.mjs'

let session, page, errors, home, fx, en
const row = (p) => `[data-pane="primary"] [data-entry-path=${JSON.stringify(p)}]`
const branch = (p) => `[data-folder-tree] .tree-branch[data-entry-path=${JSON.stringify(p)}] > .tree-row`
const fill = (t, named) => t.replace(/\{(\w+)\}/g, (_, k) => named[k])

const show = (dir, selected) => showFolder(page, dir, selected)

// The page has answered everything, the browser has been idle twice (work the page leaves for idle time
// has started) and that work has been answered too.
async function idleAndQuiet() {
  await quiet(page)
  for (let i = 0; i < 2; i++) await page.evaluate(() => new Promise((resolve) => requestIdleCallback(() => resolve(), { timeout: 5000 })))
  await quiet(page)
}

before(async () => {
  session = await startSession()
  home = path.dirname(path.dirname(session.configDir))
  fx = path.join(home, 'fixture')
  en = catalog('en')
  ;({ page, errors } = await openShell(session))
})
after(async () => {
  assert.deepEqual(errors, [])
  await session?.close()
})

test('opening a folder among wide siblings lists only it and the folders above it', async () => {
  const wide = path.join(fx, 'wide')
  for (let i = 0; i < 60; i++) {
    const dir = path.join(wide, `s${String(i).padStart(2, '0')}`)
    fs.mkdirSync(path.join(dir, 'sub'), { recursive: true })
    for (let f = 0; f < 20; f++) fs.writeFileSync(path.join(dir, `f${f}.txt`), '')
  }
  const target = path.join(wide, 's30', 'sub')
  fs.mkdirSync(path.join(target, 'leaf'))
  fs.symlinkSync(path.join(wide, 's01'), path.join(wide, 's30', 'to-s01'))
  await show(fx)
  await idleAndQuiet()

  const listed = []
  const onRequest = (r) => {
    if (new URL(r.url()).pathname === '/ipc/navigator_list') listed.push(JSON.parse(r.postData() || '{}').path)
  }
  page.on('request', onRequest)
  await show(target)
  await page.waitForSelector(`${branch(target)}[aria-selected="true"]`)
  await idleAndQuiet()
  page.off('request', onRequest)

  const above = new Set()
  for (let p = target; ; p = path.dirname(p)) {
    above.add(p)
    if (p === path.dirname(p)) break
  }
  assert.ok(listed.length > 0)
  assert.deepEqual(listed.filter((p) => !above.has(path.resolve(p))), [], `listed beside the way down: ${listed.join(', ')}`)
  // The siblings keep their expanders unread; the link to a folder is a folder of the tree.
  assert.equal(await page.getAttribute(branch(path.join(wide, 's29')), 'aria-expanded'), 'false')
  await page.waitForSelector(branch(path.join(wide, 's30', 'to-s01')))
  await page.screenshot({ path: artifactPath('explorer-tree-wide.png') })
})

test('after a move that could not remove its source the target pane shows the copied file', async () => {
  const src = path.join(fx, 'readonly', 'src')
  const dst = path.join(fx, 'readonly', 'dst')
  fs.mkdirSync(src, { recursive: true })
  fs.mkdirSync(dst, { recursive: true })
  fs.writeFileSync(path.join(src, 'kept.txt'), 'content')
  // A folder whose entries cannot be removed: immutable for root (who may remove anything else), else
  // without write permission.
  const root = process.getuid?.() === 0
  const lock = (on) => (root ? execFileSync('chattr', [on ? '+i' : '-i', src]) : fs.chmodSync(src, on ? 0o555 : 0o755))
  await show(dst)
  await show(src, [path.join(src, 'kept.txt')])
  lock(true)
  try {
    await page.keyboard.press('Control+X')
    await show(dst)
    await page.waitForSelector('[data-testid="empty-banner"]')
    await page.keyboard.press('Control+V')
    // The source cannot be removed: the error dialog asks, and the move is given up.
    await page.waitForSelector('#qfd-transfer-error-dialog')
    await page.click('#qfd-transfer-error-abort')
    await page.waitForSelector('#qfd-transfer-error-dialog', { state: 'detached' })
    await page.waitForSelector(row(path.join(dst, 'kept.txt')))
    assert.equal(await page.$('[data-testid="empty-banner"]'), null)
  } finally {
    lock(false)
  }
  assert.equal(fs.readFileSync(path.join(dst, 'kept.txt'), 'utf8'), 'content')
  assert.equal(fs.readFileSync(path.join(src, 'kept.txt'), 'utf8'), 'content')
  await page.screenshot({ path: artifactPath('explorer-move-readonly-source.png') })
})

test('links that cannot be followed say why, and their targets are shown resolved', async () => {
  const dir = path.join(fx, 'links')
  fs.mkdirSync(path.join(dir, 'sub'), { recursive: true })
  fs.writeFileSync(path.join(dir, 'target.txt'), 'there')
  fs.symlinkSync('loop2', path.join(dir, 'loop1'))
  fs.symlinkSync('loop1', path.join(dir, 'loop2'))
  fs.symlinkSync('sub/../missing.txt', path.join(dir, 'dangling'))
  fs.symlinkSync('sub/../target.txt', path.join(dir, 'round'))
  await show(dir)
  const loop1 = path.join(dir, 'loop1')
  await page.waitForSelector(row(loop1))

  // In the list: a loop is no file of 0 bytes, and the tooltips name the targets without "..".
  for (const name of ['loop1', 'loop2']) assert.equal((await page.textContent(`${row(path.join(dir, name))} .cell-type`)).trim(), en.navigator.typeLinkLoop)
  assert.match(await page.getAttribute(row(loop1), 'title'), new RegExp(`→ ${path.join(dir, 'loop2')}$`, 'm'))
  assert.ok((await page.getAttribute(row(path.join(dir, 'dangling')), 'title')).includes(`→ ${path.join(dir, 'missing.txt')}`))
  await page.screenshot({ path: artifactPath('explorer-link-loop.png') })

  // Opening them says why they cannot be followed.
  const toast = (text) => page.waitForFunction((t) => [...document.querySelectorAll('.qfd-toast-text')].some((el) => el.textContent === t), text)
  await page.dblclick(row(loop1))
  await toast(fill(en.navigator.linkTargetLoop, { target: path.join(dir, 'loop2') }))
  await page.dblclick(row(path.join(dir, 'dangling')))
  await toast(fill(en.navigator.linkTargetMissing, { target: path.join(dir, 'missing.txt') }))

  // Properties: the loop's badge gives its reason; a target reached through ".." is shown resolved and found.
  const props = '[data-pane="properties"] [data-properties="general"]'
  await show(dir, [loop1])
  await page.keyboard.press('Alt+Enter')
  await page.waitForSelector(`${props} [data-link-badge]`)
  assert.equal((await page.textContent(`${props} [data-link-badge]`)).trim(), en.preview.linkTargetLoopBadge)
  assert.ok((await page.textContent(props)).includes(path.join(dir, 'loop2')))
  await page.screenshot({ path: artifactPath('explorer-link-loop-properties.png') })
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-pane="properties"]', { state: 'detached' })
  await show(dir, [path.join(dir, 'round')])
  await page.keyboard.press('Alt+Enter')
  await page.waitForFunction((sel) => document.querySelector(sel)?.textContent.includes('target.txt'), props)
  const text = await page.textContent(props)
  assert.ok(text.includes(path.join(dir, 'target.txt')), text)
  assert.ok(!text.includes('..'), text)
  assert.equal(await page.$(`${props} [data-link-badge]`), null)
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-pane="properties"]', { state: 'detached' })
})
