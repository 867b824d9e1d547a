// File flows in the real page over qfd-bridge: copy with each conflict choice, move and its undo, rename,
// new items, delete to the trash and back, permanent delete, the context menu and drops. Every result is
// checked on disk and in the freedesktop trash of the session's private XDG_DATA_HOME.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { openShell, settled, showFolder, startSession, until } from './harness.mjs'

let session, page, errors, home, fx

const read = (p) => fs.readFileSync(p, 'utf8')
const write = (p, text) => {
  fs.mkdirSync(path.dirname(p), { recursive: true })
  fs.writeFileSync(p, text)
}
const flows = (name, ...args) => page.evaluate(([n, a]) => window.__qfdFileFlows[n](...a), [name, args])
const trashFiles = () => {
  const dir = path.join(home, 'data', 'Trash', 'files')
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : []
}

// Shows `dir` in the explorer and selects `selected` by clicking their rows (Ctrl adds to the selection).
const show = (dir, selected) => showFolder(page, dir, selected)

// Runs a page action and waits until it has been recorded for undo (or, for an undo, dropped).
async function recorded(action, change = 1) {
  const before = await flows('undoDepth')
  await action()
  await until(async () => (await flows('undoDepth')) === before + change, 'the undo record')
}
const undo = () => recorded(() => page.keyboard.press('Control+Z'), -1)

async function answerConflict(button) {
  await page.waitForSelector('#qfd-conflict-dialog')
  await page.click(button)
  await page.waitForSelector('#qfd-conflict-dialog', { state: 'detached' })
}

before(async () => {
  session = await startSession()
  home = path.dirname(path.dirname(session.configDir))
  fx = path.join(home, 'fixture')
  ;({ page, errors } = await openShell(session))
  await page.waitForFunction(() => !!window.__qfdFileFlows)
})
after(async () => {
  assert.deepEqual(errors, [])
  await session?.close()
})

test('copy asks on each conflict and does what was chosen', async () => {
  const src = path.join(fx, 'copy', 'src')
  const dst = path.join(fx, 'copy', 'dst')
  write(path.join(src, 'a.txt'), 'new')
  write(path.join(dst, 'a.txt'), 'old')

  const pasteWith = async (button) => {
    await show(src, [path.join(src, 'a.txt')])
    await page.keyboard.press('Control+C')
    await show(dst)
    await page.keyboard.press('Control+V')
    await answerConflict(button)
  }
  await pasteWith('#qfd-conflict-cancel')
  await pasteWith('#qfd-conflict-skip')
  const ended = async (n) => {
    const copies = (await flows('tasks')).filter((r) => r.kind === 'copy')
    return copies.length === n && copies.every((r) => r.status !== 'running')
  }
  await until(() => ended(2), 'the skipped copy to end')
  assert.deepEqual(fs.readdirSync(dst), ['a.txt'])
  assert.equal(read(path.join(dst, 'a.txt')), 'old')

  await pasteWith('#qfd-conflict-keep')
  await until(() => fs.existsSync(path.join(dst, 'a - Copy.txt')), 'the kept copy')
  assert.equal(read(path.join(dst, 'a - Copy.txt')), 'new')
  assert.equal(read(path.join(dst, 'a.txt')), 'old')

  await pasteWith('#qfd-conflict-replace')
  await until(() => read(path.join(dst, 'a.txt')) === 'new', 'the replaced file')
  assert.equal(read(path.join(src, 'a.txt')), 'new')
  // What Replace pushed out is in the trash, not gone; emptied here so the later tests start from none.
  await until(() => trashFiles().includes('a.txt'), 'the replaced file in the trash')
  assert.deepEqual(trashFiles(), ['a.txt'])
  assert.equal(read(path.join(home, 'data', 'Trash', 'files', 'a.txt')), 'old')
  fs.rmSync(path.join(home, 'data', 'Trash'), { recursive: true, force: true })

  // The task center keeps the records: the cancelled one failed, the others completed.
  await page.waitForSelector('#qfd-task-center-host')
  if (await page.$('#qfd-task-pill')) await page.click('#qfd-task-pill')
  const statuses = () => page.$$eval('[data-task-kind="copy"]', (rows) => rows.map((r) => r.dataset.taskStatus).sort().join())
  await until(async () => (await statuses()) === 'completed,completed,completed,failed', 'the copy records')
})

test('cut and paste moves; undo moves it back', async () => {
  const src = path.join(fx, 'move', 'src')
  const dst = path.join(fx, 'move', 'dst')
  write(path.join(src, 'm.txt'), 'm')
  fs.mkdirSync(dst, { recursive: true })
  await show(src, [path.join(src, 'm.txt')])
  await page.keyboard.press('Control+X')
  await show(dst)
  await recorded(() => page.keyboard.press('Control+V'))
  assert.ok(fs.existsSync(path.join(dst, 'm.txt')))
  assert.equal(fs.existsSync(path.join(src, 'm.txt')), false)
  await undo()
  await until(() => fs.existsSync(path.join(src, 'm.txt')), 'the file moved back')
  assert.equal(fs.existsSync(path.join(dst, 'm.txt')), false)
})

test('rename, also of several items, and undo of a rename', async () => {
  const dir = path.join(fx, 'rename')
  for (const name of ['one.txt', 'two.txt', 'three.md']) write(path.join(dir, name), name)
  await show(dir, [path.join(dir, 'one.txt')])
  await recorded(() => flows('rename', path.join(dir, 'one.txt'), 'first.txt'))
  assert.ok(fs.existsSync(path.join(dir, 'first.txt')))
  await undo()
  await until(() => fs.existsSync(path.join(dir, 'one.txt')), 'the old name back')

  await show(dir, [path.join(dir, 'three.md'), path.join(dir, 'two.txt')])
  await flows('rename', path.join(dir, 'two.txt'), 'photo')
  await until(() => fs.readdirSync(dir).includes('photo (2).txt'), 'the batch names')
  assert.deepEqual(fs.readdirSync(dir).sort(), ['one.txt', 'photo (2).txt', 'photo.md'])
})

test('new folder and file; undo never deletes a folder that was filled since', async () => {
  const dir = path.join(fx, 'create')
  fs.mkdirSync(dir, { recursive: true })
  await show(dir)
  const create = (chord, name) =>
    recorded(async () => {
      await page.keyboard.press(chord)
      await page.waitForSelector('#qfd-prompt-dialog-input')
      await page.fill('#qfd-prompt-dialog-input', name)
      await page.press('#qfd-prompt-dialog-input', 'Enter')
    })
  await create('Control+Shift+N', 'Fresh')
  await until(() => fs.statSync(path.join(dir, 'Fresh'), { throwIfNoEntry: false })?.isDirectory(), 'the new folder')
  await create('Control+Alt+N', 'note.txt')
  await until(() => fs.existsSync(path.join(dir, 'note.txt')), 'the new file')

  await undo()
  assert.equal(fs.existsSync(path.join(dir, 'note.txt')), false)
  write(path.join(dir, 'Fresh', 'work.txt'), 'precious')
  await undo()
  await page.waitForSelector('.qfd-toast--error')
  assert.equal(read(path.join(dir, 'Fresh', 'work.txt')), 'precious')
})

test('delete goes to the trash and undo restores it; permanent delete asks and leaves no trash item', async () => {
  const dir = path.join(fx, 'delete')
  write(path.join(dir, 'bin.txt'), 'bin')
  write(path.join(dir, 'gone.txt'), 'gone')
  await show(dir, [path.join(dir, 'bin.txt')])
  await recorded(async () => {
    await page.keyboard.press('Delete')
    await page.waitForSelector('#qfd-confirm-dialog-ok')
    await page.click('#qfd-confirm-dialog-ok')
  })
  assert.equal(fs.existsSync(path.join(dir, 'bin.txt')), false)
  assert.deepEqual(trashFiles(), ['bin.txt'])
  await undo()
  assert.ok(fs.existsSync(path.join(dir, 'bin.txt')))
  assert.equal(read(path.join(dir, 'bin.txt')), 'bin')
  assert.deepEqual(trashFiles(), [])

  await show(dir, [path.join(dir, 'gone.txt')])
  await page.keyboard.press('Shift+Delete')
  await page.waitForSelector('#qfd-confirm-dialog')
  await page.keyboard.press('Escape')
  await page.waitForSelector('#qfd-confirm-dialog', { state: 'detached' })
  assert.ok(fs.existsSync(path.join(dir, 'gone.txt')))
  await page.keyboard.press('Shift+Delete')
  await page.click('#qfd-confirm-dialog-ok')
  await until(() => !fs.existsSync(path.join(dir, 'gone.txt')), 'the deleted file')
  assert.deepEqual(trashFiles(), [])
})

test('the context menu offers the entries of a folder and creates in its base folder', async () => {
  const dir = path.join(fx, 'menu')
  fs.mkdirSync(path.join(dir, 'sub'), { recursive: true })
  await show(dir)
  const subRow = `[data-pane="primary"] [data-entry-path=${JSON.stringify(path.join(dir, 'sub'))}]`
  await page.click(subRow, { button: 'right' })
  await page.waitForSelector('#qfd-context-menu')
  const ids = await page.$$eval('#qfd-context-menu [data-menu-id]', (els) => els.map((e) => e.dataset.menuId))
  // No system menu on a host without a native context menu.
  assert.deepEqual(ids, [
    'cut', 'copy', 'paste', 'rename', 'copyPath',
    'openWith', 'openInSecondPane', 'openInTerminal', 'toggleFavorite', 'addToWorkGroup', 'addAsSkill',
    'newFolder', 'newFile', 'compressZip', 'extractZip', 'copyAsLink', 'properties', 'delete',
  ])
  assert.equal(await page.isDisabled('#qfd-context-menu [data-menu-id="extractZip"]'), true)
  await page.hover('#qfd-context-menu [data-menu-id="openInTerminal"]')
  await page.waitForSelector('#qfd-context-submenu')
  await page.click('#qfd-context-menu [data-menu-id="newFolder"]')
  await page.waitForSelector('#qfd-prompt-dialog-input')
  await page.fill('#qfd-prompt-dialog-input', 'From menu')
  await page.press('#qfd-prompt-dialog-input', 'Enter')
  await until(() => fs.existsSync(path.join(dir, 'From menu')), 'the folder made from the menu')
  assert.equal(await page.$('#qfd-context-menu'), null)

  // Adding the folder to a work group writes it into the group's members.
  await page.click(subRow, { button: 'right' })
  await page.hover('#qfd-context-menu [data-menu-id="addToWorkGroup"]')
  await page.click('#qfd-context-submenu [data-menu-id="addToWorkGroup:default-work-group"]')
  const groupsFile = path.join(session.configDir, 'work-groups.json')
  await until(() => fs.existsSync(groupsFile) && read(groupsFile).includes(JSON.stringify(path.join(dir, 'sub'))), 'the new member')
})

test('drops: a file list moves on the same volume, plain text naming a path only copies', async () => {
  const src = path.join(fx, 'drop', 'src')
  const dst = path.join(fx, 'drop', 'dst')
  write(path.join(src, 'listed file.txt'), 'l')
  write(path.join(src, 'named.txt'), 'n')
  fs.mkdirSync(dst, { recursive: true })
  // A file list from another program dropped on the folder row "dst".
  await show(path.dirname(dst))
  const uri = 'file://' + encodeURI(path.join(src, 'listed file.txt'))
  const dstRow = `[data-pane="primary"] [data-entry-path=${JSON.stringify(dst)}]`
  await page.waitForSelector(dstRow)
  await page.$eval(dstRow, (row, list) => {
    const dataTransfer = new DataTransfer()
    dataTransfer.setData('text/uri-list', list)
    row.dispatchEvent(new DragEvent('drop', { dataTransfer, bubbles: true, cancelable: true }))
  }, uri)
  await until(() => fs.existsSync(path.join(dst, 'listed file.txt')), 'the dropped file')
  assert.equal(fs.existsSync(path.join(src, 'listed file.txt')), false)

  await show(dst)
  const copied = await flows('drop', dst, { 'text/plain': path.join(src, 'named.txt') }, { shiftKey: true })
  assert.deepEqual(copied, { ok: true, mode: 'copy', count: 1 })
  assert.equal(read(path.join(dst, 'named.txt')), 'n')
  assert.equal(read(path.join(src, 'named.txt')), 'n')

  const noop = await flows('drop', src, { 'application/x-qfd-paths': JSON.stringify([path.join(src, 'named.txt')]) })
  assert.deepEqual(noop, { ok: false, noop: 'same-location' })
})
