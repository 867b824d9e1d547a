// Every chord the shortcut list (Settings · Shortcuts) shows, pressed in the real page over qfd-bridge,
// does what its row says. The chords are read from the page's own list; each action has one case below,
// and an action the list shows without a case fails the test.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactPath, catalog, ipc, openShell, startSession, until } from './harness.mjs'

const CAP = 120000
let session, page, errors, fx
const sent = []
const en = catalog('en')

before(async () => {
  fx = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-keys-'))
  for (const dir of ['alpha', 'beta']) fs.mkdirSync(path.join(fx, dir))
  for (const file of ['one.txt', 'two.txt']) fs.writeFileSync(path.join(fx, file), file)
  session = await startSession()
  ;({ page, errors } = await openShell(session))
  await page.setViewportSize({ width: 1400, height: 860 })
  page.on('request', (r) => {
    const m = /\/ipc\/([a-z0-9_]+)$/.exec(new URL(r.url()).pathname)
    if (m) sent.push(m[1])
  })
})
after(async () => {
  await session?.close()
  fs.rmSync(fx, { recursive: true, force: true })
})

const flows = (name, ...args) => page.evaluate(([n, a]) => window.__qfdFileFlows[n](...a), [name, args])
const wait = (check, what) => until(check, what, CAP)
const at = (...parts) => path.join(fx, ...parts)
const activeId = () => page.evaluate(() => document.activeElement?.id ?? '')
const routePath = () => page.evaluate(() => location.pathname)
const tabCount = () => page.$$eval('[data-tab-group-index]', (els) => els.length)
const currentTab = () => page.$eval('[data-tab-group-index][aria-selected="true"]', (e) => Number(e.dataset.tabGroupIndex)).catch(() => -1)
const paletteOpen = () => page.$('#command-panel-input').then(Boolean)
const toastText = () => page.textContent('#qfd-toast-host').catch(() => '')
// A command the page sent to the back end since `mark`.
const sentSince = (mark, cmd) => sent.slice(mark).includes(cmd)

// The page's key names of a chord label of the list ("Ctrl+Shift+/" is Control+Shift+Slash: on a US
// layout the key then reports "?").
const KEYS = { '↑': 'ArrowUp', '↓': 'ArrowDown', '←': 'ArrowLeft', '→': 'ArrowRight', Esc: 'Escape', ',': 'Comma', '/': 'Slash', '`': 'Backquote' }
const MODS = { Ctrl: 'Control', Shift: 'Shift', Alt: 'Alt', Meta: 'Meta' }
function keysOf(label) {
  const parts = label.split('+')
  const key = parts.pop() || '+'
  const name = KEYS[key] ?? (/^[A-Z]$/.test(key) ? `Key${key}` : /^[0-9]$/.test(key) ? `Digit${key}` : key)
  return [...parts.map((m) => MODS[m]), name].join('+')
}

async function press(label) {
  // The browser's own history keys have no key on the test keyboard: the event is sent as the key would.
  if (label === 'BrowserBack' || label === 'BrowserForward') {
    await page.evaluate((key) => {
      const target = document.activeElement ?? document.body
      target.dispatchEvent(new KeyboardEvent('keydown', { key, code: key, bubbles: true, cancelable: true }))
    }, label)
    return
  }
  await page.keyboard.press(keysOf(label))
}

// The explorer at `dir` with `selected` (names) selected and the focus on the list.
async function explorer(dir = fx, selected = []) {
  if ((await routePath()) !== '/navigator') await page.click('#qfd-sidenav [data-nav-id="navigator"]')
  await wait(async () => {
    if ((await flows('location')) !== dir) await flows('navigate', dir)
    return (await flows('location')) === dir
  }, `the explorer at ${dir}`)
  await page.waitForFunction(() => document.querySelector('[data-tour-id="tour-navigator-list"]')?.getAttribute('aria-busy') === 'false', null, { timeout: CAP })
  await flows('select', [])
  await page.evaluate(() => document.activeElement?.blur?.())
  for (const [i, name] of selected.entries())
    await page.click(`[data-pane="primary"] [data-entry-path=${JSON.stringify(path.join(dir, name))}]`, { modifiers: i ? ['Control'] : [] })
  if (!selected.length) await page.evaluate(() => document.querySelector('[data-tour-id="tour-navigator-list"] [tabindex]')?.focus())
}

async function closeOverlays() {
  for (let i = 0; i < 4 && (await page.$('#command-panel-input, #qfd-confirm-dialog, #qfd-prompt-dialog, [data-pane="properties"]')); i++) {
    await page.keyboard.press('Escape')
    await page.waitForTimeout(100)
  }
}

async function tabsAtLeast(n) {
  await explorer()
  while ((await tabCount()) < n) {
    const before = await tabCount()
    await page.click('[data-tab-new]')
    await wait(async () => (await tabCount()) === before + 1, 'a new tab')
  }
  // A new tab puts the focus in the address bar, where the tab keys are typing.
  await explorer()
}

const selectedNames = () => page.$$eval('[data-pane="primary"] .row--selected .name', (els) => els.map((e) => e.textContent.trim()))

// One case per action of the list: what to set up, and what shows that the chord did its work.
const CASES = {
  'commandPanel.toggle': {
    setup: () => explorer(),
    check: async () => wait(paletteOpen, 'the open palette'),
  },
  'commandPanel.voiceToggle': {
    setup: async () => {
      await explorer()
      await page.click('#qfd-titlebar [data-tour-id="tour-global-search"]')
      await page.waitForSelector('#command-panel-input')
    },
    check: (mark) => wait(() => sentSince(mark, 'voice_start'), 'palette dictation asked to start'),
  },
  'discovery.globalSearch': {
    setup: () => explorer(),
    check: () => wait(async () => (await routePath()) === '/settings/discovery' && (await page.evaluate(() => document.activeElement?.dataset.testid)) === 'discovery-query', 'the focused global search box'),
  },
  'navigator.folderSearch': {
    setup: () => explorer(fx, ['one.txt']),
    check: () => wait(async () => (await activeId()) === 'navigator-folder-filter', 'the focused folder search box'),
  },
  'navigator.goUp': {
    setup: () => explorer(at('alpha')),
    check: () => wait(async () => (await flows('location')) === fx, 'the parent folder'),
  },
  'navigator.back': {
    setup: async () => {
      await explorer(fx)
      await explorer(at('beta'))
    },
    check: () => wait(async () => (await flows('location')) === fx, 'the folder before'),
  },
  'navigator.forward': {
    setup: async () => {
      await explorer(fx)
      await explorer(at('beta'))
      await page.click('#navigator-back')
      await wait(async () => (await flows('location')) === fx, 'the way back')
    },
    check: () => wait(async () => (await flows('location')) === at('beta'), 'the folder after'),
  },
  'navigator.newTab': {
    setup: async (ctx) => {
      await explorer()
      ctx.tabs = await tabCount()
    },
    check: (_m, ctx) => wait(async () => (await tabCount()) === ctx.tabs + 1 && (await activeId()) === 'address-input', 'a new tab with the address bar focused'),
  },
  'navigator.nextTabGroup': {
    setup: async (ctx) => {
      await tabsAtLeast(3)
      ctx.from = await currentTab()
      ctx.n = await tabCount()
    },
    check: (_m, ctx) => wait(async () => (await currentTab()) === (ctx.from + 1) % ctx.n, 'the next tab'),
  },
  'navigator.prevTabGroup': {
    setup: async (ctx) => {
      await tabsAtLeast(3)
      ctx.from = await currentTab()
      ctx.n = await tabCount()
    },
    check: (_m, ctx) => wait(async () => (await currentTab()) === (ctx.from + ctx.n - 1) % ctx.n, 'the previous tab'),
  },
  'navigator.closeTab': {
    setup: async (ctx) => {
      await tabsAtLeast(3)
      ctx.tabs = await tabCount()
    },
    check: (_m, ctx) => wait(async () => (await tabCount()) === ctx.tabs - 1, 'one tab fewer'),
  },
  'navigator.copy': {
    setup: () => explorer(fx, ['one.txt']),
    check: (mark) => wait(() => sentSince(mark, 'file_ops_clipboard_set'), 'the files on the clipboard'),
  },
  'navigator.cut': {
    setup: () => explorer(fx, ['one.txt']),
    check: (mark) => wait(() => sentSince(mark, 'file_ops_clipboard_set'), 'the files on the clipboard'),
  },
  'navigator.paste': {
    setup: async () => {
      fs.rmSync(at('beta', 'two.txt'), { force: true })
      await explorer(fx, ['two.txt'])
      const mark = sent.length
      await page.keyboard.press('Control+KeyC')
      await wait(() => sentSince(mark, 'file_ops_clipboard_set'), 'the copy to paste')
      await explorer(at('beta'))
    },
    check: async () => {
      await wait(() => fs.existsSync(at('beta', 'two.txt')), 'the pasted copy on disk')
      assert.ok(fs.existsSync(at('two.txt')), 'a copy leaves the source')
    },
  },
  'navigator.rename': {
    setup: () => explorer(fx, ['one.txt']),
    check: async () => {
      await page.waitForSelector('input.rename-box', { timeout: CAP })
      await page.keyboard.press('Escape')
    },
  },
  'navigator.copyPath': {
    setup: () => explorer(fx, ['one.txt']),
    check: () => wait(async () => (await toastText()).includes(en.contextMenu.pathCopied), 'the path-copied notice'),
  },
  'navigator.newFolder': {
    setup: () => explorer(),
    check: async () => {
      await page.waitForSelector('#qfd-prompt-dialog', { timeout: CAP })
      await page.keyboard.press('Escape')
    },
  },
  'navigator.newFile': {
    setup: () => explorer(),
    check: async () => {
      await page.waitForSelector('#qfd-prompt-dialog', { timeout: CAP })
      await page.keyboard.press('Escape')
    },
  },
  'navigator.refresh': {
    setup: () => explorer(),
    check: (mark) => wait(() => sentSince(mark, 'navigator_list'), 'the folder listed again'),
  },
  'navigator.delete': {
    setup: () => explorer(fx, ['two.txt']),
    check: async () => {
      await page.waitForSelector('#qfd-confirm-dialog', { timeout: CAP })
      await page.click('#qfd-confirm-dialog-cancel')
      assert.ok(fs.existsSync(at('two.txt')))
    },
  },
  'navigator.deletePermanent': {
    setup: () => explorer(fx, ['two.txt']),
    check: async () => {
      await page.waitForSelector('#qfd-confirm-dialog', { timeout: CAP })
      await page.click('#qfd-confirm-dialog-cancel')
      assert.ok(fs.existsSync(at('two.txt')))
    },
  },
  'navigator.selectAll': {
    setup: () => explorer(fx, ['one.txt']),
    check: () => wait(async () => (await selectedNames()).length === 4, 'every row selected'),
  },
  'navigator.undo': {
    setup: async (ctx) => {
      await explorer()
      ctx.depth = await flows('undoDepth')
      await flows('rename', at('one.txt'), 'uno.txt')
      await wait(async () => fs.existsSync(at('uno.txt')) && (await flows('undoDepth')) === ctx.depth + 1, 'a rename to undo')
      await explorer()
    },
    check: () => wait(() => fs.existsSync(at('one.txt')) && !fs.existsSync(at('uno.txt')), 'the rename undone on disk'),
  },
  'navigator.previewBridge': {
    setup: () => explorer(fx, ['one.txt']),
    check: (mark) => wait(() => sentSince(mark, 'preview_bridge_invoke'), 'the preview of the selection'),
  },
  'navigator.properties': {
    setup: () => explorer(fx, ['one.txt']),
    check: async () => {
      await page.waitForSelector('[data-pane="properties"]', { timeout: CAP })
      await page.keyboard.press('Escape')
      await page.waitForSelector('[data-pane="properties"]', { state: 'detached', timeout: CAP })
    },
  },
  'navigator.previewPane': {
    setup: async (ctx) => {
      await explorer(fx, ['one.txt'])
      ctx.shown = (await page.$('[data-pane="preview"]')) !== null
    },
    check: (_m, ctx) => wait(async () => ((await page.$('[data-pane="preview"]')) !== null) !== ctx.shown, 'the preview pane toggled'),
  },
  'navigator.detailsPane': {
    setup: async (ctx) => {
      await explorer(fx, ['one.txt'])
      ctx.shown = (await page.$('[data-pane="details"]')) !== null
    },
    check: (_m, ctx) => wait(async () => ((await page.$('[data-pane="details"]')) !== null) !== ctx.shown, 'the details pane toggled'),
  },
  'chrome.focusAddress': {
    setup: () => explorer(fx, ['one.txt']),
    check: async () => {
      await wait(async () => (await activeId()) === 'address-input', 'the focused address bar')
      await page.keyboard.press('Escape')
    },
  },
  'chrome.focusCycle': {
    setup: () => explorer(fx, ['one.txt']),
    check: () => wait(async () => (await page.evaluate(() => document.activeElement?.closest('[data-focus-region]')?.dataset.focusRegion)) === 'statusbar', 'the focus in the next region'),
  },
  'chrome.focusCycleReverse': {
    setup: () => explorer(fx, ['one.txt']),
    check: () => wait(async () => (await page.evaluate(() => document.activeElement?.closest('[data-focus-region]')?.dataset.focusRegion)) === 'sidenav', 'the focus in the region before'),
  },
  'view.settings': {
    setup: () => explorer(),
    check: () => wait(async () => (await routePath()) === '/settings', 'the settings page'),
  },
  'view.shortcuts': {
    setup: () => explorer(),
    check: () => wait(async () => (await routePath()) === '/settings/shortcuts' && (await page.$('[data-testid="shortcut-editor"]')) !== null, 'the shortcut list'),
  },
  'view.work-groups': {
    setup: () => explorer(),
    check: () =>
      wait(
        async () => (await routePath()) === '/work-groups' && ['work-groups-page-title', 'qfd-work-groups-heading'].includes(await activeId()),
        'the work-groups page with its title focused',
      ),
  },
}
for (let n = 1; n <= 9; n++)
  CASES[`navigator.jumpTab${n}`] = {
    setup: async () => {
      await tabsAtLeast(9)
      if ((await currentTab()) === n - 1) await page.click(`[data-tab-group-index="${n % 9}"]`)
    },
    check: () => wait(async () => (await currentTab()) === n - 1, `tab ${n}`),
  }
const displayedGroups = async () => {
  const doc = (await ipc(page, 'work_groups_get')).value
  return [...doc.workGroups.filter((g) => g.isDefault), ...doc.workGroups.filter((g) => !g.isDefault)]
}
const activeGroup = async () => (await ipc(page, 'work_groups_get')).value.activeWorkGroupId
for (let n = 0; n <= 9; n++)
  CASES[`workGroup.switch${n}`] = {
    setup: async (ctx) => {
      await explorer()
      const groups = await displayedGroups()
      ctx.want = groups[n].id
      // The switch acts only on another group: from the wanted one go to its neighbour first.
      if ((await activeGroup()) === ctx.want) {
        await page.click('#navigator-work-group-menu > button')
        await page.click(`#navigator-work-group-menu [data-work-group-id="${groups[(n + 1) % groups.length].id}"]`)
        await wait(async () => (await activeGroup()) !== ctx.want, 'the neighbouring group')
      }
      await explorer()
    },
    check: (_m, ctx) => wait(async () => (await activeGroup()) === ctx.want, `work group ${n}`),
  }

test('every chord of the shortcut list does what its row says', async () => {
  // Ten work groups, so that every switch key has a group.
  for (let i = (await displayedGroups()).length; i < 10; i++) assert.equal((await ipc(page, 'work_groups_create', { name: `Group ${i}` })).ok, true)
  await page.reload()
  await page.waitForSelector('#qfd-sidenav')

  await page.click('#qfd-sidenav [data-nav-id="settings"]')
  await page.click('.qfd-settings__nav [data-section="shortcuts"]')
  await page.waitForSelector('[data-testid="shortcut-editor"] [data-row]')
  const rows = await page.$$eval('[data-testid="shortcut-editor"] [data-row]', (els) =>
    els.map((el) => ({ id: el.dataset.row, chords: [...el.querySelectorAll('.qfd-shortcut__chords .qfd-kbd, .qfd-shortcut__chords kbd')].map((k) => k.textContent.trim()) })),
  )
  assert.equal(rows.length, 52)
  assert.deepEqual(rows.filter((r) => !CASES[r.id]).map((r) => r.id), [], 'every action of the list has a case')

  const done = []
  for (const row of rows) {
    for (const chord of row.chords) {
      const ctx = {}
      await closeOverlays()
      await CASES[row.id].setup(ctx)
      const mark = sent.length
      await press(chord)
      try {
        await CASES[row.id].check(mark, ctx)
      } catch (e) {
        await page.screenshot({ path: artifactPath(`shortcut-list-${row.id}.png`) })
        throw new Error(`${row.id} by ${chord}: ${e.message}`)
      }
      done.push(`${row.id} ${chord}`)
    }
  }
  assert.equal(done.length, 63)
  assert.deepEqual(errors, [])
})
