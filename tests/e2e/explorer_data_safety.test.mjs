// The explorer never touches another file than the one chosen and never loses data on a default: names
// that end with a blank, extraction beside an existing folder, Enter in the conflict and delete dialogs,
// and permanent deletion in the trash view. Every step is checked on disk.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, openShell, startSession, until } from './harness.mjs'

let session, page, errors, home, fx

const LONG = 120000
const read = (p) => fs.readFileSync(p, 'utf8')
const write = (p, text) => {
  fs.mkdirSync(path.dirname(p), { recursive: true })
  fs.writeFileSync(p, text)
}
const flows = (name, ...args) => page.evaluate(([n, a]) => window.__qfdFileFlows[n](...a), [name, args])
const row = (p) => `[data-pane="primary"] [data-entry-path=${JSON.stringify(p)}]`
const trashDir = (sub) => path.join(home, 'data', 'Trash', sub)
const listDir = (dir) => (fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [])

// Shows `dir` in the explorer and selects `selected` by clicking their rows.
async function show(dir, selected = []) {
  await until(
    async () => {
      await flows('navigate', dir)
      await page.waitForTimeout(150)
      return (await flows('location')) === dir
    },
    `the explorer at ${dir}`,
    LONG,
  )
  await flows('select', [])
  for (const [i, p] of selected.entries()) {
    await page.waitForSelector(row(p), { timeout: LONG })
    await page.click(row(p), { modifiers: i ? ['Control'] : [] })
  }
}

before(async () => {
  session = await startSession()
  home = path.dirname(path.dirname(session.configDir))
  fx = path.join(home, 'fixture')
  ;({ page, errors } = await openShell(session))
  await page.waitForFunction(() => !!window.__qfdFileFlows, null, {
    timeout: LONG,
  })
})
after(async () => {
  assert.deepEqual(errors, [])
  await session?.close()
})

test('a name that ends with a blank is never taken for its twin without one', async () => {
  const src = path.join(fx, 'blank', 'src')
  const dst = path.join(fx, 'blank', 'dst')
  for (const name of ['cutme', 'copyme', 'dragme', 'peek']) {
    write(path.join(src, name), `plain ${name}`)
    write(path.join(src, `${name} `), `blank ${name}`)
  }
  write(path.join(src, 'room', 'plain-room.txt'), 'p')
  write(path.join(src, 'room ', 'blank-room.txt'), 'b')
  fs.mkdirSync(dst, { recursive: true })

  // Cut and paste of "cutme ".
  await show(src, [path.join(src, 'cutme ')])
  await page.keyboard.press('Control+X')
  await show(dst)
  await page.keyboard.press('Control+V')
  await until(() => fs.existsSync(path.join(dst, 'cutme ')), 'the moved file', LONG)
  assert.equal(read(path.join(dst, 'cutme ')), 'blank cutme')
  assert.equal(fs.existsSync(path.join(src, 'cutme ')), false)
  assert.equal(read(path.join(src, 'cutme')), 'plain cutme')

  // Copy and paste of "copyme ".
  await show(src, [path.join(src, 'copyme ')])
  await page.keyboard.press('Control+C')
  await show(dst)
  await page.keyboard.press('Control+V')
  await until(() => fs.existsSync(path.join(dst, 'copyme ')), 'the copied file', LONG)
  assert.equal(read(path.join(dst, 'copyme ')), 'blank copyme')
  assert.equal(fs.existsSync(path.join(dst, 'copyme')), false)

  // Drag of the row "dragme " onto the folder row "dst": the page's own drag data, dropped.
  await show(src, [path.join(src, 'dragme ')])
  const dragged = await page.$eval(row(path.join(src, 'dragme ')), (el) => {
    const dataTransfer = new DataTransfer()
    el.dispatchEvent(
      new DragEvent('dragstart', {
        dataTransfer,
        bubbles: true,
        cancelable: true,
      }),
    )
    const out = {}
    for (const type of dataTransfer.types) out[type] = dataTransfer.getData(type)
    el.dispatchEvent(new DragEvent('dragend', { dataTransfer, bubbles: true }))
    return out
  })
  assert.ok(Object.keys(dragged).length, 'the row gave drag data')
  const dropped = await flows('drop', dst, dragged)
  assert.equal(dropped.ok, true, JSON.stringify(dropped))
  await until(() => fs.existsSync(path.join(dst, 'dragme ')), 'the dropped file', LONG)
  assert.equal(read(path.join(dst, 'dragme ')), 'blank dragme')
  assert.equal(fs.existsSync(path.join(src, 'dragme ')), false)
  assert.equal(fs.existsSync(path.join(dst, 'dragme')), false)
  assert.equal(read(path.join(src, 'dragme')), 'plain dragme')

  // The preview of "peek " shows its own text.
  await show(src, [path.join(src, 'peek ')])
  await page.keyboard.press('Alt+P')
  await page.waitForSelector('.preview-pane .preview-text', { timeout: LONG })
  await page.waitForFunction(() => document.querySelector('.preview-pane .preview-text')?.textContent === 'blank peek', null, { timeout: LONG })
  await page.screenshot({ path: artifactPath('explorer-blank-names.png') })
  await page.keyboard.press('Alt+P')
  await page.waitForSelector('.preview-pane', {
    state: 'detached',
    timeout: LONG,
  })

  // The folder "room " opens and lists its own file.
  await show(src)
  await page.dblclick(row(path.join(src, 'room ')))
  await page.waitForSelector(row(path.join(src, 'room ', 'blank-room.txt')), {
    timeout: LONG,
  })
  assert.equal(await flows('location'), path.join(src, 'room '))
  assert.equal(await page.$(row(path.join(src, 'room', 'plain-room.txt'))), null)
})

test('extracting a zip beside its earlier extraction makes a new folder and keeps the edits', async () => {
  const dir = path.join(fx, 'unzip')
  fs.mkdirSync(dir, { recursive: true })
  const zip = path.join(dir, 'pack.zip')
  execFileSync('python3', ['-c', 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z:\n    z.writestr("notes.txt", "from the zip")', zip])
  write(path.join(dir, 'pack', 'notes.txt'), 'my edits')
  await show(dir)
  await page.click(row(zip), { button: 'right' })
  await page.click('#qfd-context-menu [data-menu-id="extractZip"]')
  await until(() => fs.existsSync(path.join(dir, 'pack (2)', 'notes.txt')), 'the second extraction', LONG)
  assert.equal(read(path.join(dir, 'pack (2)', 'notes.txt')), 'from the zip')
  assert.equal(read(path.join(dir, 'pack', 'notes.txt')), 'my edits')
  assert.deepEqual(listDir(dir), ['pack', 'pack (2)', 'pack.zip'])
})

test('Enter in the conflict and the delete dialogs keeps every file', async () => {
  const src = path.join(fx, 'enter', 'src')
  const dst = path.join(fx, 'enter', 'dst')
  write(path.join(src, 'a.txt'), 'new')
  write(path.join(dst, 'a.txt'), 'old')
  await show(src, [path.join(src, 'a.txt')])
  await page.keyboard.press('Control+C')
  await show(dst)
  await page.keyboard.press('Control+V')
  await page.waitForSelector('#qfd-conflict-dialog', { timeout: LONG })
  await page.waitForFunction(() => document.activeElement?.id === 'qfd-conflict-keep', null, { timeout: LONG })
  await page.screenshot({ path: artifactPath('explorer-conflict-focus.png') })
  await page.keyboard.press('Enter')
  await page.waitForSelector('#qfd-conflict-dialog', {
    state: 'detached',
    timeout: LONG,
  })
  await until(() => fs.existsSync(path.join(dst, 'a - Copy.txt')), 'the kept copy', LONG)
  assert.equal(read(path.join(dst, 'a.txt')), 'old')
  assert.equal(read(path.join(dst, 'a - Copy.txt')), 'new')

  for (const chord of ['Delete', 'Shift+Delete']) {
    await show(dst, [path.join(dst, 'a.txt')])
    await page.keyboard.press(chord)
    await page.waitForSelector('#qfd-confirm-dialog', { timeout: LONG })
    await page.waitForFunction(() => document.activeElement?.id === 'qfd-confirm-dialog-cancel', null, { timeout: LONG })
    if (chord === 'Delete')
      await page.screenshot({
        path: artifactPath('explorer-delete-focus.png'),
      })
    await page.keyboard.press('Enter')
    await page.waitForSelector('#qfd-confirm-dialog', {
      state: 'detached',
      timeout: LONG,
    })
    assert.equal(read(path.join(dst, 'a.txt')), 'old')
    assert.deepEqual(listDir(trashDir('files')), [])
  }
})

test('the trash view deletes an item with its record and empties the trash', async () => {
  const dir = path.join(fx, 'trash')
  for (const name of ['one.txt', 'two.txt', 'three.txt']) write(path.join(dir, name), name)
  await show(dir, [path.join(dir, 'one.txt'), path.join(dir, 'two.txt'), path.join(dir, 'three.txt')])
  await page.keyboard.press('Delete')
  await page.click('#qfd-confirm-dialog-ok')
  await until(() => listDir(trashDir('files')).length === 3 && listDir(trashDir('info')).length === 3, 'three trashed items', LONG)

  // The folder is listed again once the delete has finished: only then does the view go to the trash.
  await page.waitForSelector(row(path.join(dir, 'one.txt')), { state: 'detached', timeout: LONG })
  await flows('navigate', 'qfd://recycle-bin')
  await page.waitForSelector('[data-testid="recycle-bar"]', { timeout: LONG })
  const binRow = (name) => `[data-pane="primary"] .row[data-entry-path$=${JSON.stringify('/' + name)}]`
  await page.click(binRow('one.txt'))
  await page.click('[data-recycle-action="delete"]')
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForSelector(binRow('one.txt'), {
    state: 'detached',
    timeout: LONG,
  })
  assert.deepEqual(listDir(trashDir('files')), ['three.txt', 'two.txt'])
  assert.deepEqual(listDir(trashDir('info')), ['three.txt.trashinfo', 'two.txt.trashinfo'])

  await page.click('[data-recycle-action="empty"]')
  await page.waitForSelector('#qfd-confirm-dialog', { timeout: LONG })
  await page.screenshot({ path: artifactPath('explorer-empty-trash.png') })
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForSelector('[data-testid="empty-banner"]', { timeout: LONG })
  assert.deepEqual(listDir(trashDir('files')), [])
  assert.deepEqual(listDir(trashDir('info')), [])
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(home, 'data'),
    HOME: home,
  }
  assert.equal(execFileSync('trash-list', [], { env, encoding: 'utf8' }), '')
})

test('after a move the folder tree shows both folders as they are now', async () => {
  const src = path.join(fx, 'tree', 'src')
  const dst = path.join(fx, 'tree', 'dst')
  fs.mkdirSync(path.join(src, 'box'), { recursive: true })
  fs.mkdirSync(dst, { recursive: true })
  const branch = (p) => `[data-folder-tree] .tree-branch[data-entry-path=${JSON.stringify(p)}] > .tree-row`
  // Shown in src, the tree opens down to it and knows src's subfolder from the listing; dst keeps its
  // expander until it is opened and found empty.
  await show(src)
  await page.waitForSelector(`${branch(src)}[aria-expanded]`, { state: 'attached', timeout: LONG })
  await page.click(`${branch(dst)}[aria-expanded="false"] .tree-twist`)
  await page.waitForSelector(`${branch(dst)}:not([aria-expanded])`, { state: 'attached', timeout: LONG })
  await show(src, [path.join(src, 'box')])
  await page.keyboard.press('Control+X')
  await show(dst)
  await page.keyboard.press('Control+V')
  await until(() => fs.existsSync(path.join(dst, 'box')), 'the moved folder', LONG)
  await page.waitForSelector(`${branch(dst)}[aria-expanded]`, { state: 'attached', timeout: LONG })
  await page.waitForSelector(`${branch(src)}:not([aria-expanded])`, { state: 'attached', timeout: LONG })
  // dst was opened above: it shows the folder it holds now.
  await page.waitForSelector(branch(path.join(dst, 'box')), { state: 'attached', timeout: LONG })
  await page.screenshot({ path: artifactPath('explorer-tree-after-move.png') })
})
