// The example work group and projects of a first start, in chromium over qfd-bridge started as a first
// start (--seed-examples): written in the interface language of that start (here the locale of the
// environment, the setting being "system" by default), and named so by the page and its tours.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { test } from 'node:test'
import { artifactPath, catalog, ipc, openShell, startSession } from './harness.mjs'

const WG = '[data-testid="work-groups-page"]'
const PR = '[data-testid="projects-page"]'
const nameOf = (page, root, id) => page.textContent(`${root} [data-list-item-id="${id}"] .qfd-ld__name`).then((t) => t.trim())

const CASES = [
  {
    locale: 'de_DE.UTF-8',
    lang: 'de',
    group: 'Beispiel-Arbeitsgruppe 1',
    projects: ['Mein Projekt 1', 'Mein Projekt 2'],
    description: 'Ein Beispielprojekt für den Einstieg. Benennen Sie es um und verwenden Sie es als Ihr eigenes Projekt.',
  },
  {
    locale: 'C.UTF-8',
    lang: 'en',
    group: 'Example Work Group 1',
    projects: ['My Project 1', 'My Project 2'],
    description: 'An example project for getting started. Rename it and use it as your own project.',
  },
]

for (const c of CASES) {
  test(`a first start under LANG=${c.locale} seeds its examples in ${c.lang}`, async () => {
    const session = await startSession({ args: ['--seed-examples'], env: { LANG: c.locale, LC_ALL: '', LC_MESSAGES: '' } })
    try {
      const onDisk = JSON.parse(fs.readFileSync(path.join(session.configDir, 'work-groups.json'), 'utf8'))
      assert.equal(onDisk.workGroups.find((g) => g.id === 'work-group-example-1')?.name, c.group)
      const { page, errors } = await openShell(session)
      await page.setViewportSize({ width: 1280, height: 800 })
      // The page in the same language, whatever the browser prefers.
      assert.equal((await ipc(page, 'settings_set', { patch: { 'core.language': c.lang } })).ok, true)
      await page.goto(`${session.origin}/work-groups`)
      await page.waitForSelector(`${WG} [data-list-item-id="work-group-example-1"]`)
      assert.equal(await nameOf(page, WG, 'work-group-example-1'), c.group)
      await page.screenshot({ path: artifactPath(`first-start-work-groups-${c.lang}.png`) })

      // The work-groups tour names the example group as the list shows it. The default group is still the
      // active one, as on a real first start: pressing the example group as asked makes it active, and the
      // step on its title waits for the title that press brings.
      assert.equal((await page.textContent(`${WG} [data-wg-title]`)).trim(), catalog(c.lang).workGroups.defaultName)
      await page.goto(`${session.origin}/help?entry=work-groups&tour=1`)
      const texts = catalog(c.lang).tour.workGroups
      await page.waitForSelector(`[data-tour-layer] :text("${texts.list.title}")`)
      await page.click('[data-tour-layer] .qfd-tour-primary')
      await page.waitForSelector(`[data-tour-layer] :text("${texts.create.title}")`)
      await page.click('[data-tour-layer] .qfd-tour-primary')
      await page.waitForSelector(`[data-tour-layer] :text("${texts.group.title}")`)
      await page.click(`${WG} [data-list-item-id="work-group-example-1"]`)
      await page.waitForSelector(`[data-tour-layer] :text("${texts.rename.title}")`)
      assert.ok((await page.textContent('[data-tour-layer]')).includes(`"${c.group}"`), texts.rename.body)
      await page.screenshot({ path: artifactPath(`first-start-tour-${c.lang}.png`) })
      await page.keyboard.press('Escape')
      await page.waitForSelector('[data-tour-layer]', { state: 'detached' })

      await page.goto(`${session.origin}/projects`)
      await page.waitForSelector(`${PR} [data-list-item-id="example-project-2"]`)
      assert.deepEqual([await nameOf(page, PR, 'example-project-1'), await nameOf(page, PR, 'example-project-2')], c.projects)
      await page.click(`${PR} [data-list-item-id="example-project-1"]`)
      await page.waitForSelector(`${PR} [data-projects-detail] :text("${c.description}")`)
      await page.screenshot({ path: artifactPath(`first-start-projects-${c.lang}.png`) })

      assert.deepEqual(errors, [])
      await page.close()
    } finally {
      await session.close()
    }
  })
}
