// The page's own files from a Vite build instead of the bridge's copy (`--ui-dist DIR`), for comparing two
// pages against one bridge: the commands and events still go to the bridge.
import fs from 'node:fs'
import path from 'node:path'

const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.json': 'application/json' }

// The folder given after --ui-dist, or null.
export function uiDistArg() {
  const i = process.argv.indexOf('--ui-dist')
  return i > 0 ? path.resolve(process.argv[i + 1]) : null
}

// After the hand-shake (the session cookie is set), the page's files come from dist.
export async function servePageFiles(page, origin, dist) {
  await page.route(`${origin}/**`, (route) => {
    const url = new URL(route.request().url())
    if (url.pathname.startsWith('/ipc/') || url.pathname === '/events') return route.continue()
    // The page's routes (/navigator, …) are all the one index.html.
    const file = path.join(dist, route.request().resourceType() === 'document' ? 'index.html' : url.pathname)
    if (!file.startsWith(dist) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return route.continue()
    return route.fulfill({ status: 200, contentType: CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream', body: fs.readFileSync(file) })
  })
}
