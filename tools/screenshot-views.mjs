// Visits every view of the page in each interface language and in the light and dark themes, and saves a
// full-page screenshot of each under build/artifacts/views/<lang>-<theme>/<view>.png, for a person to look at.
//
//   QFD_BRIDGE=build/bin/qfd-bridge QFD_UI_DIR=ui node tools/screenshot-views.mjs [lang …]
//
// QFD_UI_DIST=ui/dist serves the page from a local Vite build instead of the copy inside the bridge (the
// commands still go to the bridge), so a front-end change can be looked at without rebuilding the bridge.
// QFD_VIEWS=navigator,ai limits the views by name; QFD_THEMES=dark limits the themes; QFD_SHOT_HEIGHT=1800
// makes the window taller, so that more of a long page is in the picture.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { ipc, openShell, startSession, until } from '../tests/e2e/harness.mjs'

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const outRoot = path.join(repo, 'build', 'artifacts', 'views')
const LANGS = process.argv.slice(2).length ? process.argv.slice(2) : ['en', 'de', 'fr', 'ja', 'zh-CN', 'zh-TW']
const THEMES = (process.env.QFD_THEMES ?? 'light,dark').split(',')

const VIEWS = [
  ['navigator', '/navigator'],
  ['work-groups', '/work-groups'],
  ['projects', '/projects'],
  ['ai', '/ai'],
  ['extensions', '/extensions'],
  ['extensions-installed', '/extensions/installed'],
  ['extensions-store', '/extensions/store'],
  ['extensions-providers', '/extensions/providers'],
  ['extensions-config', '/extensions/config'],
  ['extensions-tool-runtime', '/extensions/tool-runtime'],
  ['extensions-knowledge', '/extensions/knowledge'],
  ['knowledge', '/knowledge'],
  ['settings', '/settings'],
  ['settings-discovery', '/settings/discovery'],
  ['settings-open-tools', '/settings/open-tools'],
  ['settings-shortcuts', '/settings/shortcuts'],
  ['settings-favorites', '/settings/favorites'],
  ['settings-health', '/settings/health'],
  ['settings-about', '/settings/about'],
  ['help', '/help'],
].filter(([name]) => !process.env.QFD_VIEWS || process.env.QFD_VIEWS.split(',').includes(name))

const MIME = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
}

// The bridge hands its token over in a cookie that its own entry page sets; here the cookie is set directly.
async function serveLocalDist(session, dist) {
  const { context, url, origin } = session
  const token = /#token=([0-9a-f]+)/.exec(url)[1]
  await context.addCookies([{ name: `qfd_bridge_${new URL(origin).port}`, value: token, url: origin }])
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url())
    if (url.hostname !== '127.0.0.1' || url.pathname.startsWith('/ipc/') || url.pathname === '/events') return route.fallback()
    let file = path.join(dist, decodeURIComponent(url.pathname))
    if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = path.join(dist, 'index.html')
    return route.fulfill({
      status: 200,
      body: fs.readFileSync(file),
      contentType: MIME[path.extname(file)] ?? 'application/octet-stream',
    })
  })
}

// A few things to look at: a folder with entries, two work groups whose names differ only at the end, a project.
async function seed(page, work) {
  for (const name of ['notes.txt', 'report.md', 'photo.png']) fs.writeFileSync(path.join(work, name), 'x')
  fs.mkdirSync(path.join(work, 'Documents'))
  const first = await ipc(page, 'work_groups_create', {
    name: 'Quarterly planning with the design team',
    liveOpenState: null,
  })
  const id = first.value?.document?.activeWorkGroupId
  if (id)
    await ipc(page, 'work_groups_add_member', {
      workGroupId: id,
      memberPath: work,
      liveOpenState: {
        tabGroups: [],
        currentTabGroupIndex: 0,
        currentTabIndex: 0,
      },
    })
  await ipc(page, 'work_groups_create', {
    name: 'Quarterly planning with the design team (copy)',
    liveOpenState: null,
  })
  // The tool-runtime pack (QFD_PACKS_DIR, as the browser tests have it) adds its page and health card.
  const pack = process.env.QFD_PACKS_DIR && path.join(process.env.QFD_PACKS_DIR, 'zolt.tool-runtime')
  if (pack && fs.existsSync(pack)) {
    await ipc(page, 'extension_host_install_pack', { sourcePath: pack })
    await ipc(page, 'extension_host_set_pack_enabled', {
      id: 'zolt.tool-runtime',
      enabled: true,
    })
  }
}

const session = await startSession()
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-shots-'))
try {
  if (process.env.QFD_UI_DIST) await serveLocalDist(session, path.resolve(process.env.QFD_UI_DIST))
  const { page, errors } = await openShell(session)
  await page.setViewportSize({
    width: 1280,
    height: Number(process.env.QFD_SHOT_HEIGHT ?? 800),
  })
  await seed(page, work)
  for (const lang of LANGS) {
    for (const theme of THEMES) {
      const saved = await ipc(page, 'settings_set', {
        patch: { 'core.language': lang, 'core.theme': theme },
      })
      if (!saved.ok) throw new Error(`settings_set: ${JSON.stringify(saved)}`)
      const dir = path.join(outRoot, `${lang}-${theme}`)
      fs.mkdirSync(dir, { recursive: true })
      for (const [name, route] of VIEWS) {
        await page.goto(`${session.origin}${route}`)
        await page.waitForSelector('#qfd-sidenav [data-nav-id]', { timeout: 120000 })
        await until(
          () => page.evaluate(([l, th]) => document.documentElement.lang === l && document.documentElement.dataset.theme === th, [lang, theme]),
          `${lang} ${theme}`,
          120000,
        )
        // Views fill in from their commands: wait until nothing says it is loading, then a little for fonts.
        await until(() => page.evaluate(() => !document.querySelector('[aria-busy="true"]')), `${name} loaded`, 120000).catch(() => undefined)
        await page.evaluate(() => document.fonts.ready)
        await page.screenshot({
          path: path.join(dir, `${name}.png`),
          fullPage: true,
        })
      }
      console.log(`${lang} ${theme}: ${VIEWS.length} views`)
    }
  }
  if (errors.length) console.log('page errors:', errors)
  await page.close()
} finally {
  await session.close()
  fs.rmSync(work, { recursive: true, force: true })
}
