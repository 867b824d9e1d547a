// Writes the explorer's first view, as the page draws it on a fresh profile, as one page without scripts:
// the markup once the first rows, the tab strip and the toolbar are in, with the style sheets inlined. The
// floor program serves it (QFD_FLOOR_PAGE), so that the start of a web view that only parses, styles, lays
// out and paints that view can be timed beside the program's start, which also builds it with its script.
//
//   QFD_BRIDGE=build/bin/qfd-bridge QFD_UI_DIR=ui node bench/startup/first_view_snapshot.mjs OUT.html
import fs from 'node:fs'
import { openShell, startSession, WAIT_MS } from '../../tests/e2e/harness.mjs'

const out = process.argv[2]
if (!out) throw new Error('usage: first_view_snapshot.mjs OUT.html')
const session = await startSession()
try {
  const { page } = await openShell(session)
  await page.setViewportSize({ width: 1920, height: 1080 })
  await page.waitForSelector('[data-entry-path]', { timeout: WAIT_MS })
  await page.waitForSelector('[data-tab-group-index]', { timeout: WAIT_MS })
  await page.waitForSelector('#address-input, [data-testid="address-bar"]', { timeout: WAIT_MS }).catch(() => {})
  const html = await page.evaluate(async () => {
    const doc = document.documentElement.cloneNode(true)
    for (const el of doc.querySelectorAll('script, link[rel="modulepreload"], link[rel="preload"]')) el.remove()
    for (const link of doc.querySelectorAll('link[rel="stylesheet"]')) {
      const text = await (await fetch(link.href)).text()
      const style = document.createElement('style')
      style.textContent = text
      link.replaceWith(style)
    }
    // The style sheets the page's scripts added as elements are in the clone already; those added as
    // objects are written out too.
    for (const sheet of document.adoptedStyleSheets ?? []) {
      const style = document.createElement('style')
      style.textContent = [...sheet.cssRules].map((r) => r.cssText).join('\n')
      doc.querySelector('head').append(style)
    }
    return '<!doctype html>\n' + doc.outerHTML
  })
  const counts = await page.evaluate(() => ({ elements: document.querySelectorAll('*').length, rows: document.querySelectorAll('[data-entry-path]').length }))
  fs.writeFileSync(out, html.replace(/<\/body>\s*<\/html>\s*$/, ''))
  console.log(`${out}: ${html.length} bytes, ${counts.elements} elements, ${counts.rows} rows`)
} finally {
  await session.close()
}
