// The explorer as a new user meets it, in chromium over qfd-bridge on a fixture in the private home: what
// the selection means after moving elsewhere, the background menu, bad addresses, the task panel, the
// Recycle Bin location, links, search hits and the second pane. Every deletion is checked on disk.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, ipc, openShell, startSession } from './harness.mjs'

let session, page, errors, home, fx

const LIST = '[data-tour-id="tour-navigator-list"]'
const row = (p) => `${LIST} .row[data-entry-path=${JSON.stringify(p)}]`
const rowNames = () => page.$$eval(`${LIST} .row[data-entry-path] .name`, (els) => els.map((e) => e.textContent.trim()))
const selectedCount = () => page.getAttribute('.qfd-navigator', 'data-selected-count')

async function waitForLocation(p) {
  await page.waitForFunction((want) => document.querySelector('[data-testid="primary-location"]')?.textContent === want, p)
  await page.waitForFunction(() => document.querySelector('[data-tour-id="tour-navigator-list"]')?.getAttribute('aria-busy') === 'false')
}

async function typeAddress(text) {
  await page.keyboard.press('Control+l')
  await page.waitForSelector('#address-input')
  await page.fill('#address-input', text)
  await page.press('#address-input', 'Enter')
}

const BIG_BYTES = 16 * 1024 ** 3
const BIG_FILES = 201

const dialogText = () => page.textContent('#qfd-confirm-dialog .qfd-dialog-message')

before(async () => {
  session = await startSession()
  ;({ page, errors } = await openShell(session))
  home = (await ipc(page, 'navigator_default_path')).value
  fx = path.join(home, 'trial')
  fs.mkdirSync(path.join(fx, 'Alpha', 'inner'), { recursive: true })
  fs.mkdirSync(path.join(fx, 'Beta'))
  fs.writeFileSync(path.join(fx, 'Alpha', 'a.txt'), 'a')
  fs.writeFileSync(path.join(fx, 'note.txt'), 'n')
  fs.mkdirSync(path.join(fx, 'links'))
  fs.symlinkSync(path.join(fx, 'Alpha'), path.join(fx, 'links', 'to-alpha'))
  fs.symlinkSync(path.join(fx, 'no-such-target'), path.join(fx, 'links', 'dangling'))
  fs.symlinkSync(path.join(fx, 'note.txt'), path.join(fx, 'links', 'to-note'))
  fs.writeFileSync(path.join(fx, 'links', 'a-file.txt'), 'f')
  // A copy of this folder is still running when it is stopped, however fast the disk: a few small files and
  // a large sparse one, whose holes the copy writes out as data chunk by chunk (a cancel is seen between
  // chunks), while the fixture itself takes no room.
  fs.mkdirSync(path.join(fx, 'big'))
  fs.mkdirSync(path.join(fx, 'dest'))
  for (let i = 0; i < 200; i++) fs.writeFileSync(path.join(fx, 'big', `f${i}.txt`), 'x')
  fs.writeFileSync(path.join(fx, 'big', 'large.bin'), '')
  fs.truncateSync(path.join(fx, 'big', 'large.bin'), BIG_BYTES)
  await page.reload()
  await page.waitForSelector('#qfd-sidenav')
  await page.waitForFunction(() => !!window.__qfdFileFlows)
  const hint = await page.$('.qfd-hint-dismiss')
  if (hint) await hint.click()
})

after(async () => {
  assert.deepEqual(errors, [])
  await session?.close()
})

test('the selection does not survive going elsewhere, and Delete then acts on nothing', async () => {
  const alpha = path.join(fx, 'Alpha')
  const beta = path.join(fx, 'Beta')
  await typeAddress(fx)
  await waitForLocation(fx)
  await page.screenshot({ path: artifactPath('explorer.png') })

  // Double click into a selected folder.
  await page.click(row(alpha))
  assert.equal(await selectedCount(), '1')
  await page.dblclick(row(alpha))
  await waitForLocation(alpha)
  await page.waitForFunction(() => document.querySelector('.qfd-navigator')?.getAttribute('data-selected-count') === '0')

  // Back to the parent with the folder selected before.
  await page.click('#navigator-back')
  await waitForLocation(fx)
  assert.equal(await selectedCount(), '0')

  // The address bar, with a row selected.
  await page.click(row(beta))
  await typeAddress(beta)
  await waitForLocation(beta)
  assert.equal(await selectedCount(), '0')

  // A selection that names paths that are not rows here (as a stale one would) is not acted on: Delete asks
  // about nothing, and the next Delete on a real row names that row alone.
  await page.evaluate((p) => window.__qfdFileFlows.select([p]), alpha)
  await page.focus(LIST)
  await page.keyboard.press('Delete')
  await typeAddress(fx)
  await waitForLocation(fx)
  await page.click(row(path.join(fx, 'note.txt')))
  await page.keyboard.press('Delete')
  await page.waitForSelector('#qfd-confirm-dialog')
  assert.match(await dialogText(), /note\.txt/)
  await page.click('#qfd-confirm-dialog-cancel')
  await page.waitForSelector('#qfd-confirm-dialog', { state: 'detached' })
  assert.ok(fs.existsSync(alpha) && fs.existsSync(beta) && fs.existsSync(path.join(fx, 'note.txt')))
})

test('the background menu names the folder it would delete, and Enter in its question refuses', async () => {
  const victim = path.join(fx, 'Beta')
  await typeAddress(victim)
  await waitForLocation(victim)
  const box = await page.$eval(LIST, (el) => {
    const r = el.getBoundingClientRect()
    return { x: r.left + r.width / 2, y: r.bottom - 30 }
  })
  await page.mouse.click(box.x, box.y, { button: 'right' })
  const item = page.locator('[role="menuitem"][data-menu-id="delete"]')
  await item.waitFor()
  assert.equal((await item.textContent()).trim(), 'Delete this folder “Beta”')
  await page.screenshot({ path: artifactPath('explorer-background-menu.png') })
  await item.click()
  await page.waitForSelector('#qfd-confirm-dialog')
  const text = await dialogText()
  assert.ok(text.includes('“Beta”') && text.includes(victim), text)
  // The dialog hands Cancel the focus once drawn; Enter before that would reach no button at all.
  await page.waitForFunction(() => document.activeElement?.id === 'qfd-confirm-dialog-cancel')
  await page.keyboard.press('Enter')
  await page.waitForSelector('#qfd-confirm-dialog', { state: 'detached' })
  assert.ok(fs.existsSync(victim), 'Enter answered Cancel')

  // Confirmed by its button, the folder goes to the trash and the pane to the parent.
  await page.mouse.click(box.x, box.y, { button: 'right' })
  await item.click()
  await page.click('#qfd-confirm-dialog-ok')
  await waitForLocation(fx)
  assert.ok(!fs.existsSync(victim))
  assert.ok(fs.readdirSync(path.join(home, 'data', 'Trash', 'files')).includes('Beta'))
})

test('a bad address keeps the folder, crumbs and tab of the last good one; "~" is the home folder', async () => {
  await typeAddress(fx)
  await waitForLocation(fx)
  const before = await rowNames()
  const bad = path.join(fx, 'no-such-folder')
  await typeAddress(bad)
  await page.waitForFunction((p) => [...document.querySelectorAll('.qfd-toast--error .qfd-toast-text')].some((e) => e.textContent.includes(p)), bad)
  assert.equal(await page.textContent('[data-testid="primary-location"]'), fx)
  assert.equal(await page.$$eval('#navigator-crumb-menu [data-crumb-path]', (els) => els.at(-1)?.getAttribute('data-crumb-path')), fx)
  assert.equal(await page.$eval('[data-tab-group-index][aria-selected="true"]', (e) => e.getAttribute('data-entry-path')), fx)
  assert.deepEqual(await rowNames(), before)

  await typeAddress('~/trial/Alpha')
  await waitForLocation(path.join(fx, 'Alpha'))
  await typeAddress('~')
  await waitForLocation(home)
})

test('a running copy is stopped from the task center, and the panel that opens for it lets clicks through', async () => {
  const src = path.join(fx, 'big')
  const dst = path.join(fx, 'dest')
  await typeAddress(fx)
  await waitForLocation(fx)
  await page.click(row(src))
  await page.keyboard.press('Control+c')
  await typeAddress(dst)
  await waitForLocation(dst)
  await page.focus(LIST)
  await page.keyboard.press('Control+v')

  const panel = await page.waitForSelector('#qfd-task-panel')
  const box = await panel.boundingBox()
  const hit = await page.evaluate(([x, y]) => {
    const el = document.elementFromPoint(x, y)
    return el?.closest('#qfd-task-panel') ? 'panel' : el?.closest('[data-tour-id="tour-navigator-list"]') ? 'list' : el?.tagName
  }, [box.x + box.width / 2, box.y + box.height - 6])
  assert.equal(hit, 'list', 'a click on the notice panel reaches the list under it')

  // The panel opens at the lower right, clear of the names and types at the list's left.
  const names = await page.$eval('[data-column="type"]', (el) => el.getBoundingClientRect().right)
  assert.ok(box.x >= names, `the panel starts at ${box.x}px, over the types that end at ${names}px`)

  await page.click('#qfd-task-panel [data-task-kind="copy"][data-task-status="running"] [data-task-cancel]')
  await page.waitForSelector('[data-task-kind="copy"][data-task-status="failed"]', { state: 'attached' })
  await page.waitForFunction(() => [...document.querySelectorAll('.qfd-toast-text')].some((e) => e.textContent.startsWith('Transfer stopped')))
  // Once the notice has closed, the pill shows no tick for the stopped copy, and its record says Cancelled.
  await page.waitForSelector('#qfd-task-pill[data-pill-state="stopped"]')
  await page.click('#qfd-task-pill')
  const stopped = '#qfd-task-panel [data-task-kind="copy"][data-task-status="failed"]'
  assert.equal((await page.textContent(`${stopped} .qfd-task-status`)).trim(), 'Cancelled')
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'qfd-task-panel')
  // Escape collapses the opened panel and gives the pill the keyboard; a press elsewhere collapses it too
  // and still reaches what it was meant for.
  await page.keyboard.press('Escape')
  await page.waitForSelector('#qfd-task-panel', { state: 'detached' })
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'qfd-task-pill')
  await page.click('#qfd-task-pill')
  await page.waitForSelector('#qfd-task-panel')
  await page.click('[data-testid="primary-location"]')
  await page.waitForSelector('#qfd-task-panel', { state: 'detached' })
  // A stopped copy leaves nothing behind at the destination, and the source is untouched.
  assert.deepEqual(fs.readdirSync(dst), [], 'the stopped copy left its partial folder')
  assert.equal(fs.readdirSync(src).length, BIG_FILES)
  assert.equal(fs.statSync(path.join(src, 'large.bin')).size, BIG_BYTES)
  fs.rmSync(src, { recursive: true })
  fs.rmSync(dst, { recursive: true })
})

test('Escape closes the properties panel; a view-mode choice closes its menu; a folder shows its total size', async () => {
  const alpha = path.join(fx, 'Alpha')
  await typeAddress(fx)
  await waitForLocation(fx)
  await page.click(row(alpha))
  await page.keyboard.press('Alt+Enter')
  await page.waitForSelector('[data-pane="properties"]')
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-pane="properties"]', { state: 'detached' })

  // After Apply the keyboard stays in the panel, so Escape still closes it.
  const note = path.join(fx, 'note.txt')
  await page.click(row(note))
  await page.keyboard.press('Alt+Enter')
  await page.click('[data-pane="properties"] [data-attr="readonly"]')
  await page.click('[data-pane="properties"] [data-apply-attributes]')
  await page.waitForSelector('[data-pane="properties"] [data-apply-attributes]:disabled')
  // Two rendering steps later: a focused button that was disabled loses the focus at the next one.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
  assert.equal(fs.statSync(note).mode & 0o222, 0, 'the file is read-only on disk')
  assert.ok(await page.evaluate(() => !!document.activeElement?.closest('[data-pane="properties"]')), 'the focus stays in the panel')
  await page.keyboard.press('Escape')
  await page.waitForSelector('[data-pane="properties"]', { state: 'detached' })
  fs.chmodSync(note, 0o644)

  await page.click('#navigator-view-mode-menu > button')
  await page.click('#navigator-view-mode-menu [data-view-mode="details"]')
  await page.waitForSelector('#navigator-view-mode-menu [role="menu"]', { state: 'detached' })

  await page.click(row(alpha))
  await page.keyboard.press('Alt+Shift+p')
  await page.waitForSelector('[data-pane="details"] [data-details-row="size"]')
  assert.equal((await page.textContent('[data-pane="details"] [data-details-row="size"]')).trim(), '1\u00a0B')
})

test('a link to a folder looks and opens like a folder with its emblem; a broken link is marked', async () => {
  const links = path.join(fx, 'links')
  await typeAddress(links)
  await waitForLocation(links)
  await page.click('#navigator-view-mode-menu > button')
  await page.click('#navigator-view-mode-menu [data-view-mode="details"]')
  const toAlpha = row(path.join(links, 'to-alpha'))
  await page.waitForFunction((sel) => document.querySelector(`${sel} .cell-type`)?.textContent === 'File folder', toAlpha)
  assert.deepEqual(await rowNames(), ['to-alpha', 'a-file.txt', 'dangling', 'to-note'], 'the folder link sorts among folders')
  assert.equal(await page.textContent(`${row(path.join(links, 'dangling'))} .cell-type`), 'Broken link')
  assert.ok(await page.$(`${row(path.join(links, 'dangling'))}.row--broken-link`))
  assert.ok(await page.$(`${toAlpha} .kind .shell-icon-link-badge, ${toAlpha} .kind path.link`), 'the link emblem shows')
  assert.equal(await page.textContent('#qfd-navigator-count'), '4 items')
  await page.screenshot({ path: artifactPath('explorer-links.png') })
  await page.dblclick(toAlpha)
  await waitForLocation(path.join(fx, 'Alpha'))
})

test('the tree starts at the home folder and the drives, follows the current folder and offers no expander on a leaf', async () => {
  const deep = path.join(fx, 'Alpha', 'inner')
  await typeAddress(deep)
  await waitForLocation(deep)
  const tree = '[data-folder-tree]'
  const branch = (p) => `${tree} .tree-branch[data-entry-path=${JSON.stringify(p)}]`
  // The home branch opens down to the current folder, which is highlighted and in view.
  await page.waitForSelector(`${branch(deep)} > .tree-row.tree-row--selected`)
  const labels = await page.$$eval(`${tree} [data-tree-root="this-pc"] > .tree-children > .tree-branch > .tree-row .tree-label`, (els) => els.map((e) => e.textContent))
  assert.equal(labels[0], 'Home')
  assert.ok(labels.includes('/'))
  // The tree scrolls to the row once it is laid out, which can be a frame or two after it is marked.
  await page.waitForFunction(
      (selector) => {
        const el = document.querySelector(selector)
        if (!el) return false
        const r = el.getBoundingClientRect()
        const box = el.closest('[data-folder-tree]').parentElement.getBoundingClientRect()
        return r.top >= box.top - 1 && r.bottom <= box.bottom + 1
      },
      `${branch(deep)} > .tree-row`
    )
  // "inner" has no subfolders: no expander once that is known; Alpha has one.
  await page.waitForSelector(`${branch(deep)} > .tree-row .tree-twist--none`, { state: 'attached' })
  assert.ok(await page.$(`${branch(path.join(fx, 'Alpha'))} > .tree-row button.tree-twist`))
  // The root branch, opened by hand unless it already follows the current folder, leaves /proc and /sys out.
  const rootRow = `${branch('/')} > .tree-row`
  const wasOpen = (await page.getAttribute(rootRow, 'aria-expanded')) === 'true'
  if (!wasOpen) await page.click(`${rootRow} .tree-twist`)
  await page.waitForSelector(`${branch('/usr')}`)
  assert.equal(await page.$(`${branch('/proc')}`), null)
  assert.equal(await page.$(`${branch('/sys')}`), null)
  if (!wasOpen) await page.click(`${rootRow} .tree-twist`)
})

test('the Recycle Bin location lists the trash with where each item came from; restore and permanent delete work', async () => {
  const keep = path.join(fx, 'keep-me.txt')
  const drop = path.join(fx, 'drop-me.txt')
  fs.writeFileSync(keep, 'k')
  fs.writeFileSync(drop, 'd')
  await typeAddress(fx)
  await waitForLocation(fx)
  await page.keyboard.press('F5')
  for (const p of [keep, drop]) {
    await page.click(row(p))
    await page.keyboard.press('Delete')
    await page.click('#qfd-confirm-dialog-ok')
    await page.waitForSelector(row(p), { state: 'detached' })
  }
  await page.evaluate(() => window.__qfdFileFlows.navigate('qfd://recycle-bin'))
  await page.waitForSelector('[data-testid="recycle-bar"]')
  await page.waitForSelector(`${LIST} .row[data-entry-path$="/keep-me.txt"]`)
  const names = await rowNames()
  assert.ok(names.includes('keep-me.txt') && names.includes('drop-me.txt'), names.join())
  assert.equal((await page.textContent(`${LIST} .row[data-entry-path$="/keep-me.txt"] .sub`)).trim(), fx)
  await page.screenshot({ path: artifactPath('explorer-recycle-bin.png') })

  await page.click(`${LIST} .row[data-entry-path$="/keep-me.txt"]`)
  await page.click('[data-recycle-action="restore"]')
  await page.waitForSelector(`${LIST} .row[data-entry-path$="/keep-me.txt"]`, { state: 'detached' })
  assert.equal(fs.readFileSync(keep, 'utf8'), 'k')
  // Its folder, listed a moment ago, shows it again rather than the listing from before the restore.
  await typeAddress(fx)
  await page.waitForSelector(row(keep))
  await page.evaluate(() => window.__qfdFileFlows.navigate('qfd://recycle-bin'))
  await page.waitForSelector('[data-testid="recycle-bar"]')

  await page.click(`${LIST} .row[data-entry-path$="/drop-me.txt"]`)
  await page.keyboard.press('Delete')
  await page.waitForSelector('#qfd-confirm-dialog')
  assert.match(await dialogText(), /drop-me\.txt/)
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForSelector(`${LIST} .row[data-entry-path$="/drop-me.txt"]`, { state: 'detached' })
  assert.ok(!fs.readdirSync(path.join(home, 'data', 'Trash', 'files')).includes('drop-me.txt'))
  assert.ok(!fs.existsSync(drop))
})

test('a restore whose place is taken, done with Keep both, is one completed task', async () => {
  const twin = path.join(fx, 'twin.txt')
  fs.writeFileSync(twin, 'old')
  await typeAddress(fx)
  await waitForLocation(fx)
  await page.keyboard.press('F5')
  await page.click(row(twin))
  await page.keyboard.press('Delete')
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForSelector(row(twin), { state: 'detached' })
  fs.writeFileSync(twin, 'new')

  await page.evaluate(() => window.__qfdFileFlows.navigate('qfd://recycle-bin'))
  await page.waitForSelector('[data-testid="recycle-bar"]')
  await page.click(`${LIST} .row[data-entry-path$="/twin.txt"]`)
  const restores = async () => (await page.evaluate(() => window.__qfdFileFlows.tasks())).filter((r) => r.kind === 'restore').map((r) => r.status)
  const before = await restores()
  await page.click('[data-recycle-action="restore"]')
  await page.waitForSelector('#qfd-confirm-dialog')
  assert.match(await dialogText(), /twin\.txt/)
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForSelector(`${LIST} .row[data-entry-path$="/twin.txt"]`, { state: 'detached' })
  const twins = fs.readdirSync(fx).filter((n) => n.startsWith('twin'))
  assert.equal(twins.length, 2, twins.join())
  assert.deepEqual(twins.map((n) => fs.readFileSync(path.join(fx, n), 'utf8')).sort(), ['new', 'old'])
  // The restore adds one record, newest first, and it tells how the restore ended.
  const after = await restores()
  assert.deepEqual(after.slice(0, after.length - before.length), ['completed'])
})

test('search hits show their folder; the second pane has its location, count and an up button', async () => {
  const alpha = path.join(fx, 'Alpha')
  await typeAddress(fx)
  await waitForLocation(fx)
  await page.fill('#navigator-folder-filter', 'a.txt')
  const hit = `${LIST} .row[data-entry-path=${JSON.stringify(path.join(alpha, 'a.txt'))}]`
  await page.waitForSelector(hit)
  assert.equal((await page.textContent(`${hit} .sub`)).trim(), alpha)
  await page.screenshot({ path: artifactPath('explorer-search-result.png') })
  await page.fill('#navigator-folder-filter', '')
  await page.waitForSelector(row(alpha))

  await page.click(row(alpha), { button: 'right' })
  await page.click('[role="menuitem"][data-menu-id="openInSecondPane"]')
  await page.waitForFunction((p) => document.querySelector('[data-testid="secondary-location"]')?.textContent === p, alpha)
  await page.click('[data-testid="secondary-up"]')
  await page.waitForFunction((p) => document.querySelector('[data-testid="secondary-location"]')?.textContent === p, fx)
  await page.screenshot({ path: artifactPath('explorer-dual-pane.png') })
})
