// The explorer never touches another file than the one chosen and never loses data on a default: names
// that end with a blank, extraction beside an existing folder, Enter in the conflict and delete dialogs,
// replaced entries kept in the trash for Ctrl+Z, relative addresses led from the folder shown, and
// permanent deletion in the trash view. Every step is checked on disk.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, openShell, quiet, settled, startSession, typeAddress, until } from './harness.mjs'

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
// What the trash holds: each item's name in files/ with its content (files) and the path its record names.
const trashed = () =>
  listDir(trashDir('files')).map((name) => {
    const info = read(trashDir(path.join('info', `${name}.trashinfo`)))
    const file = trashDir(path.join('files', name))
    return { name, path: decodeURIComponent(/^Path=(.*)$/m.exec(info)[1]), text: fs.statSync(file).isFile() ? read(file) : null }
  })
// Waits until the undo stack has grown by `change` (or shrunk, for an undo) after `action`.
async function recorded(action, change = 1) {
  const before = await flows('undoDepth')
  await action()
  await until(async () => (await flows('undoDepth')) === before + change, 'the undo record', LONG)
}
const undo = () => recorded(() => page.keyboard.press('Control+Z'), -1)
// Answers the conflict shown with Replace and waits until it is answered: the dialog gone, or the next
// conflict of the same paste shown in its place (it may come before the dialog is seen detached).
async function replaceInConflict() {
  const message = '#qfd-conflict-dialog .qfd-dialog-message'
  await page.waitForSelector(message, { timeout: LONG })
  const asked = await page.textContent(message)
  await page.click('#qfd-conflict-replace')
  await page.waitForFunction(
    ([selector, text]) => document.querySelector(selector)?.textContent !== text,
    [message, asked],
    { timeout: LONG },
  )
}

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

test('F2 and Enter on a name that ends with a blank renames nothing; replacing its twin keeps the old one for Ctrl+Z', async () => {
  const dir = path.join(fx, 'twins')
  for (const name of ['b', 'b ', 'c', 'c ']) write(path.join(dir, name), `${name}|`)
  const contents = () => listDir(dir).map((name) => [name, read(path.join(dir, name))])
  const before = contents()

  // F2, then Enter with the name as it was: no question, no rename, nothing in the trash.
  await show(dir, [path.join(dir, 'c ')])
  await page.keyboard.press('F2')
  await page.waitForSelector('.rename-box', { timeout: LONG })
  assert.equal(await page.inputValue('.rename-box'), 'c ')
  await page.keyboard.press('Enter')
  await page.waitForSelector('.rename-box', { state: 'detached', timeout: LONG })
  await quiet(page)
  assert.equal(await page.$('#qfd-conflict-dialog'), null)
  assert.deepEqual(contents(), before)
  assert.deepEqual(trashed(), [])

  // The twins look different in the list: the blank at the end carries its mark.
  const marks = (p) => page.$eval(row(p), (el) => el.querySelectorAll('.name-blank').length)
  assert.equal(await marks(path.join(dir, 'b ')), 1)
  assert.equal(await marks(path.join(dir, 'b')), 0)
  // The theme follows the system's colour scheme here.
  for (const theme of ['dark', 'light']) {
    await page.emulateMedia({ colorScheme: theme })
    await settled(page)
    await page.screenshot({ path: artifactPath(`explorer-blank-twins-${theme}.png`) })
  }

  // "b " typed as "b": asked, replaced, and the old "b" lies in the trash.
  await show(dir, [path.join(dir, 'b ')])
  await page.keyboard.press('F2')
  await page.waitForSelector('.rename-box', { timeout: LONG })
  await page.fill('.rename-box', 'b')
  await recorded(async () => {
    await page.keyboard.press('Enter')
    await replaceInConflict()
  })
  assert.deepEqual(contents(), [
    ['b', 'b |'],
    ['c', 'c|'],
    ['c ', 'c |'],
  ])
  assert.deepEqual(trashed(), [{ name: 'b', path: path.join(dir, 'b'), text: 'b|' }])

  // Ctrl+Z: "b " has its name again and the old "b" is back from the trash.
  await undo()
  await until(() => fs.existsSync(path.join(dir, 'b ')) && fs.existsSync(path.join(dir, 'b')), 'both twins back', LONG)
  assert.deepEqual(contents(), before)
  assert.deepEqual(trashed(), [])
  assert.deepEqual(listDir(trashDir('info')), [])
})

test('paste with Replace keeps the replaced file and folder in the trash, and Ctrl+Z puts them back', async () => {
  const src = path.join(fx, 'replace', 'src')
  const dst = path.join(fx, 'replace', 'dst')
  write(path.join(src, 'a.txt'), 'new a')
  write(path.join(src, 'm.txt'), 'new m')
  write(path.join(src, 'box'), 'a file named box')
  write(path.join(dst, 'a.txt'), 'old a')
  write(path.join(dst, 'm.txt'), 'old m')
  write(path.join(dst, 'box', 'inside.txt'), 'old box content')

  // A copy onto a.txt and onto the folder box.
  await show(src, [path.join(src, 'a.txt'), path.join(src, 'box')])
  await page.keyboard.press('Control+C')
  await show(dst)
  await recorded(async () => {
    await page.keyboard.press('Control+V')
    await replaceInConflict()
    await replaceInConflict()
  })
  assert.equal(read(path.join(dst, 'a.txt')), 'new a')
  assert.equal(read(path.join(dst, 'box')), 'a file named box')
  assert.deepEqual(
    trashed().map((t) => [t.path, t.text]),
    [
      [path.join(dst, 'a.txt'), 'old a'],
      [path.join(dst, 'box'), null],
    ],
  )
  assert.equal(read(trashDir(path.join('files', 'box', 'inside.txt'))), 'old box content')
  await undo()
  await until(() => fs.existsSync(path.join(dst, 'box', 'inside.txt')), 'the old folder back', LONG)
  assert.equal(read(path.join(dst, 'a.txt')), 'old a')
  assert.equal(read(path.join(dst, 'box', 'inside.txt')), 'old box content')
  assert.equal(read(path.join(src, 'a.txt')), 'new a')
  // The copies went to the trash in their place.
  assert.deepEqual(trashed().map((t) => [t.path, t.text]).sort(), [
    [path.join(dst, 'a.txt'), 'new a'],
    [path.join(dst, 'box'), 'a file named box'],
  ])

  // A move onto m.txt.
  await show(src, [path.join(src, 'm.txt')])
  await page.keyboard.press('Control+X')
  await show(dst)
  await recorded(async () => {
    await page.keyboard.press('Control+V')
    await replaceInConflict()
  })
  assert.equal(read(path.join(dst, 'm.txt')), 'new m')
  assert.equal(fs.existsSync(path.join(src, 'm.txt')), false)
  assert.ok(trashed().some((t) => t.path === path.join(dst, 'm.txt') && t.text === 'old m'))
  await undo()
  await until(() => fs.existsSync(path.join(src, 'm.txt')) && fs.existsSync(path.join(dst, 'm.txt')), 'both m.txt back', LONG)
  assert.equal(read(path.join(src, 'm.txt')), 'new m')
  assert.equal(read(path.join(dst, 'm.txt')), 'old m')
  assert.ok(!trashed().some((t) => t.path === path.join(dst, 'm.txt')))
  // The copies the undo put in the trash go, so the later steps start from an empty trash.
  for (const sub of ['files', 'info']) for (const name of listDir(trashDir(sub))) fs.rmSync(trashDir(path.join(sub, name)), { recursive: true })
})

test('a relative address leads from the folder shown, and names nothing where no folder is shown', async () => {
  const docs = path.join(fx, 'Documents')
  const work = path.join(docs, 'Work')
  write(path.join(work, 'inside.txt'), 'w')
  await show(docs)
  await typeAddress(page, 'Work')
  await page.waitForSelector(row(path.join(work, 'inside.txt')), { timeout: LONG })
  assert.equal(await flows('location'), work)
  assert.equal(await page.textContent('[data-testid="primary-location"]'), work)
  assert.equal(
    await page.$$eval('#navigator-crumb-menu [data-crumb-path]', (els) => els.at(-1)?.getAttribute('data-crumb-path')),
    work,
  )
  await page.waitForFunction((p) => document.querySelector('[data-tab-group-index][aria-selected="true"]')?.getAttribute('data-entry-path') === p, work, {
    timeout: LONG,
  })
  const visits = path.join(session.configDir, 'visit-stats.json')
  await until(() => fs.existsSync(visits) && read(visits).includes(JSON.stringify(work)), 'the visit of the whole path', LONG)
  assert.ok(!/"path": "Work"/.test(read(visits)))
  // A new folder made there lands in it.
  await page.keyboard.press('Control+Shift+N')
  await page.waitForSelector('#qfd-prompt-dialog-input', { timeout: LONG })
  await page.fill('#qfd-prompt-dialog-input', 'made here')
  await page.press('#qfd-prompt-dialog-input', 'Enter')
  await until(() => fs.existsSync(path.join(work, 'made here')), 'the new folder inside Work', LONG)
  await page.screenshot({ path: artifactPath('explorer-relative-address.png') })

  // In the guide there is no folder to lead from: the path does not exist, and no folder is listed.
  await flows('navigate', 'qfd://guide')
  await until(async () => (await flows('location')) === 'qfd://guide', 'the guide', LONG)
  await typeAddress(page, 'Work')
  await page.waitForFunction(() => document.querySelector('.banner--error .raw-text')?.textContent === 'Path does not exist: Work', null, {
    timeout: LONG,
  })
  assert.equal(await page.$(row(path.join(work, 'inside.txt'))), null)
  await page.screenshot({ path: artifactPath('explorer-relative-address-guide.png') })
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
  // trash-list shows every volume's trash too, and a volume's ".Trash-$uid" (/dev/shm's) is shared by every
  // test process of the machine: only the lines of this test's own folders count.
  const own = execFileSync('trash-list', [], { env, encoding: 'utf8' })
    .split('\n')
    .filter((line) => line.includes(`${home}/`))
  assert.deepEqual(own, [])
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
