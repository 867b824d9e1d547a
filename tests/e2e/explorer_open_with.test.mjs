// "Open with" in chromium over qfd-bridge: the submenu lists the applications the desktop registers for
// the file's type (a private desktop entry and default in the test's own home), choosing one starts it on
// the file, and a file no application takes, or whose default application cannot start, says so when it is
// opened.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, ipc, openShell, startSession, typeAddress, until } from './harness.mjs'

let session, page, errors, fx, marker

const LIST = '[data-tour-id="tour-navigator-list"]'
const row = (p) => `${LIST} .row[data-entry-path=${JSON.stringify(p)}]`

before(async () => {
  session = await startSession()
  ;({ page, errors } = await openShell(session))
  const home = (await ipc(page, 'navigator_default_path')).value
  fx = path.join(home, 'open-with')
  fs.mkdirSync(fx, { recursive: true })
  fs.writeFileSync(path.join(fx, 'notes.txt'), 'hello')
  fs.writeFileSync(path.join(fx, 'blob.qfdata'), Buffer.from([1, 2, 3, 0xff, 0, 7]))
  // An application of our own for plain text, registered as the desktop does it.
  marker = path.join(home, 'fake-editor.args')
  const editor = path.join(home, 'fake-editor')
  // The arguments are written aside and moved into place, so the test never reads a half-written file.
  fs.writeFileSync(editor, `#!/bin/sh\nprintf '%s\\n' "$@" > ${JSON.stringify(marker + '.part')} && mv ${JSON.stringify(marker + '.part')} ${JSON.stringify(marker)}\n`, { mode: 0o755 })
  fs.mkdirSync(path.join(home, 'data', 'applications'), { recursive: true })
  fs.writeFileSync(
    path.join(home, 'data', 'applications', 'qf-fake-editor.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=${editor} %f\nMimeType=text/plain;\n`,
  )
  // The default application for CSV files cannot start: its program's interpreter is missing.
  fs.writeFileSync(path.join(fx, 'table.csv'), 'a,b\n1,2\n')
  fs.writeFileSync(path.join(home, 'broken-viewer'), '#!/nonexistent/interpreter\n', { mode: 0o755 })
  fs.writeFileSync(
    path.join(home, 'data', 'applications', 'qf-broken-viewer.desktop'),
    `[Desktop Entry]\nType=Application\nName=Broken Viewer\nExec=${path.join(home, 'broken-viewer')} %f\nMimeType=text/csv;\n`,
  )
  fs.writeFileSync(
    path.join(home, 'config', 'mimeapps.list'),
    '[Default Applications]\ntext/csv=qf-broken-viewer.desktop\n\n[Added Associations]\ntext/plain=qf-fake-editor.desktop;\ntext/csv=qf-broken-viewer.desktop;\n',
  )
  const hint = await page.$('.qfd-hint-dismiss')
  if (hint) await hint.click()
  await typeAddress(page, fx)
  await page.waitForSelector(row(path.join(fx, 'notes.txt')))
})

after(async () => {
  assert.deepEqual(errors, [])
  await session?.close()
})

test('the submenu lists the registered applications and starts the chosen one on the file', async () => {
  const notes = path.join(fx, 'notes.txt')
  await page.click(row(notes), { button: 'right' })
  await page.hover('[role="menuitem"][data-menu-id="openWith"]')
  const app = page.locator('#qfd-context-submenu [role="menuitem"][data-menu-id="openWithApp:qf-fake-editor.desktop"]')
  await app.waitFor()
  assert.equal((await app.textContent()).trim(), 'Fake Editor')
  const ids = await page.$$eval('#qfd-context-submenu [role="menuitem"]', (els) => els.map((e) => e.getAttribute('data-menu-id')))
  assert.equal(ids[0], 'openWithSystemDefault')
  await page.screenshot({ path: artifactPath('explorer-open-with.png') })
  await app.click()
  await until(() => fs.existsSync(marker), 'the application to be started')
  assert.equal(fs.readFileSync(marker, 'utf8').trim(), notes)
})

test('opening a file that no application takes shows why, in words', async () => {
  await page.dblclick(row(path.join(fx, 'blob.qfdata')))
  const en = catalog('en')
  const said = en.backend.because.replace('{text}', en.backend.open.failed).replace('{reason}', en.backend.open.noApp)
  await page.waitForFunction((want) => [...document.querySelectorAll('.qfd-toast--error .qfd-toast-text')].some((e) => e.textContent === want), said)
})

test('opening a file whose default application cannot start says so', async () => {
  await page.dblclick(row(path.join(fx, 'table.csv')))
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.qfd-toast--error .qfd-toast-text')].some((e) => e.textContent.includes('broken-viewer')),
  )
  await page.screenshot({ path: artifactPath('explorer-open-failed.png') })
})
