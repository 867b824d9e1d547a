// The explorer's side panes, folder tree and guide page in chromium over qfd-bridge, on a fixture tree
// built in the session's home folder (the explorer opens there).
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import zlib from 'node:zlib'
import { after, before, test } from 'node:test'
import { catalog, ipc, openShell, settled, startSession } from './harness.mjs'

// A small valid PNG: 4 x 4 opaque red pixels.
function tinyPng() {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    return c >>> 0
  })
  const crc = (buf) => {
    let c = 0xffffffff
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8)
    return (c ^ 0xffffffff) >>> 0
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4)
    len.writeUInt32BE(data.length)
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
    const sum = Buffer.alloc(4)
    sum.writeUInt32BE(crc(body))
    return Buffer.concat([len, body, sum])
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(4, 0)
  header.writeUInt32BE(4, 4)
  header[8] = 8
  header[9] = 2
  const raw = Buffer.concat(Array.from({ length: 4 }, () => Buffer.from([0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0])))
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))])
}

let session, home, en
before(async () => {
  session = await startSession()
  home = path.resolve(session.configDir, '..', '..')
  fs.writeFileSync(path.join(home, 'notes.txt'), 'hello preview\nsecond line\n')
  fs.writeFileSync(path.join(home, 'pic.png'), tinyPng())
  fs.mkdirSync(path.join(home, 'docs', 'inner'), { recursive: true })
  fs.writeFileSync(path.join(home, 'docs', 'inner', 'deep.txt'), 'deep')
  fs.symlinkSync(path.join(home, 'docs', 'inner'), path.join(home, 'inner-link'))
  en = catalog('en')
})
after(async () => session?.close())

const LIST = '[data-tour-id="tour-navigator-list"]'
const row = (p) => `${LIST} .row[data-entry-path="${p}"]`

test('preview, details, tree and guide follow the selection and the location', async () => {
  const { page, errors } = await openShell(session)
  await ipc(page, 'settings_set', { patch: { 'experimental.previewPane': true } })
  const fav = await ipc(page, 'favorites_toggle', { path: path.join(home, 'docs'), isDir: true })
  assert.equal(fav.ok, true)
  await page.reload()
  const notes = path.join(home, 'notes.txt')
  const pic = path.join(home, 'pic.png')
  await page.waitForSelector(row(notes))

  // Text and image previews of the single selected file.
  await page.click(row(notes))
  await page.waitForSelector('[data-pane="preview"] [data-preview-kind="text"]')
  assert.match(await page.textContent('[data-preview-kind="text"]'), /hello preview\nsecond line/)
  await page.click(row(pic))
  const src = await page.waitForSelector('[data-pane="preview"] [data-preview-kind="image"] img').then((h) => h.getAttribute('src'))
  assert.match(src, /^data:image\/png;base64,/)

  // Details of one item, then of two.
  await page.keyboard.press('Alt+Shift+KeyP')
  await page.waitForSelector('[data-pane="details"] [data-details-row="name"]')
  assert.equal(await page.textContent('[data-details-row="name"]'), 'pic.png')
  assert.equal(await page.textContent('[data-details-row="path"]'), pic)
  // The pane names the type as the list does.
  assert.equal(await page.textContent('[data-details-row="kind"]'), 'PNG file')
  assert.equal(await page.textContent(`${row(pic)} .cell-type`), 'PNG file')
  await page.click(row(notes), { modifiers: ['Control'] })
  await page.waitForSelector('[data-pane="details"] [data-details="multi"]')
  const size = fs.statSync(notes).size + fs.statSync(pic).size
  assert.equal(await page.textContent('[data-details-size]'), `${size}\u00a0B`)
  assert.match(await page.textContent('[data-details="multi"]'), /2 items/)
  assert.equal((await page.textContent('[data-pane="preview"] [data-preview-body]')).trim(), en.preview.empty)

  // The tree opens down to the current folder and highlights it.
  await page.dblclick(row(path.join(home, 'docs')))
  await page.dblclick(row(path.join(home, 'docs', 'inner')))
  await page.waitForSelector(row(path.join(home, 'docs', 'inner', 'deep.txt')))
  const innerRow = `[data-folder-tree] [data-entry-path="${path.join(home, 'docs', 'inner')}"] > .tree-row`
  await page.waitForSelector(`${innerRow}[aria-selected="true"]`)
  assert.equal(await page.getAttribute(`[data-folder-tree] [data-entry-path="${path.join(home, 'docs')}"] > .tree-row`, 'aria-expanded'), 'true')

  // The guide: its cards, and opening a card by double-click only.
  await page.click('[data-tree-root="this-pc"] > .tree-row')
  await page.waitForSelector('[data-guide]')
  assert.equal(await page.getAttribute('[data-tree-root="this-pc"] > .tree-row', 'aria-selected'), 'true')
  await page.waitForSelector(`[data-guide-section="folders"] [data-guide-card="${home}"]`)
  await page.waitForSelector(`[data-guide-section="recent"] [data-guide-card="${path.join(home, 'docs', 'inner')}"]`)
  await page.waitForSelector(`[data-guide-section="favorites"] [data-guide-card="${path.join(home, 'docs')}"]`)
  assert.ok(await page.$('[data-guide-section="recycle"] [data-guide-card="qfd://recycle-bin"]'))
  assert.ok(await page.$('[data-guide-section="providers"] [data-guide-card="zolt://root"]'))
  const drives = await ipc(page, 'navigator_list_drives')
  assert.equal(await page.locator('[data-guide-section="drives"] [data-guide-card]').count(), drives.value.length)
  assert.equal((await page.textContent('[data-guide-section="favorites"] [data-guide-card] strong')).trim(), 'docs')

  await page.click(`[data-guide-section="folders"] [data-guide-card="${home}"]`)
  await settled(page)
  assert.ok(await page.$('[data-guide]'), 'a single click selects the card and stays on the page')
  await page.dblclick(`[data-guide-section="folders"] [data-guide-card="${home}"]`)
  await page.waitForSelector(row(notes))

  // The properties of a link say where it points; a folder target opens from there.
  await page.click(row(path.join(home, 'inner-link')))
  await page.keyboard.press('Alt+Enter')
  const target = await page.waitForSelector('[data-pane="properties"] [data-properties="general"] .pane-link-button')
  assert.equal((await target.textContent()).trim(), path.join(home, 'docs', 'inner'))
  assert.match(await page.textContent('[data-properties="general"]'), new RegExp(en.preview.linkTargetDirLabel))

  assert.deepEqual(errors, [])
  await page.close()
})
