// The Health and About views in chromium over qfd-bridge: every probe row of this host is a card, and the
// About view finds a signed update on a loopback release feed (signed with a key made by minisign).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { artifactPath, catalog, ipc, openShell, startSession } from "./harness.mjs";

let session;
let server;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qfd-feed-"));
const files = new Map();

function minisign(args) {
  const r = spawnSync("minisign", args, { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
}

// The release package on the loopback feed, and a stand-in for the desktop's opener that records what it
// is handed (the package is never run).
const packageBytes = "not a real package\n";
const opened = path.join(work, "opened.txt");
const fakeBin = path.join(work, "bin");

before(async () => {
  server = http.createServer((req, res) => {
    const body = files.get(req.url);
    res.writeHead(body === undefined ? 404 : 200);
    res.end(body ?? "");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  minisign([
    "-G",
    "-W",
    "-f",
    "-p",
    path.join(work, "k.pub"),
    "-s",
    path.join(work, "k.key"),
  ]);
  files.set("/gh/dl/quenfold_0.6.0_amd64.deb", packageBytes);
  const manifest = JSON.stringify({
    schema: 1,
    product: "quenfold",
    version: "0.6.0",
    pub_date: "2026-12-01",
    notes: "Faster listings",
    notes_url: "https://example.invalid/notes",
    platforms: {
      // Another host's installer is never offered here.
      "windows-x86_64": {
        url: `${base}/gh/dl/setup.exe`,
        signature: "s",
      },
      "linux-x86_64": {
        url: `${base}/gh/dl/quenfold_0.6.0_amd64.deb`,
        sha256: crypto.createHash("sha256").update(packageBytes).digest("hex"),
        signature: "s",
      },
    },
  });
  fs.writeFileSync(path.join(work, "latest.json"), manifest);
  minisign([
    "-S",
    "-s",
    path.join(work, "k.key"),
    "-m",
    path.join(work, "latest.json"),
  ]);
  files.set("/gh/releases/latest/download/latest.json", manifest);
  files.set(
    "/gh/releases/latest/download/latest.json.minisig",
    fs.readFileSync(path.join(work, "latest.json.minisig"), "utf8"),
  );
  fs.mkdirSync(fakeBin);
  fs.writeFileSync(
    path.join(fakeBin, "gio"),
    `#!/bin/sh\nprintf '%s\\n' "$@" > '${opened}'\n`,
    { mode: 0o755 },
  );
  session = await startSession({
    env: {
      QFD_TEST_UPDATE_REPO_URL: `${base}/gh`,
      QFD_TEST_UPDATE_API_BASE_URL: `${base}/api`,
      QFD_TEST_UPDATE_PUBLIC_KEY: fs.readFileSync(
        path.join(work, "k.pub"),
        "utf8",
      ),
      QFD_TEST_UPDATE_ALLOWED_HOSTS: "127.0.0.1",
      PATH: `${fakeBin}:${process.env.PATH}`,
    },
  });
});
after(async () => {
  await session?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

async function openSection(page, section) {
  await page.click('#qfd-sidenav [data-nav-id="settings"]');
  await page.waitForSelector('[data-testid="settings-page"]');
  await page.click(`.qfd-settings__nav [data-section="${section}"]`);
}

test("the health view lists every probe row of this host as a card", async () => {
  const { page, errors } = await openShell(session);
  const report = await ipc(page, "deps_probe_get");
  assert.equal(report.ok, true, JSON.stringify(report));
  const ids = report.value.items.map((i) => i.id);
  assert.deepEqual(ids, [
    "webview",
    "zolt_gateway",
    "rclone",
    "browser_bookmarks",
    "terminals",
    "ides",
    "ai_addon",
  ]);
  await openSection(page, "health");
  await page.waitForSelector(
    '[data-testid="health-view"] [data-dep-id="ai_addon"]'
  );
  const cards = await page.$$eval("[data-dep-id]", (els) =>
    els.map((e) => [e.dataset.depId, e.dataset.depStatus]),
  );
  assert.deepEqual(
    cards.map(([id]) => id),
    ids,
  );
  const en = catalog("en");
  const text = await page.textContent('[data-testid="health-view"]');
  assert.ok(text.includes(en.health.deps.items.webview.title), text);
  assert.ok(text.includes(en.health.deps.items.ai_addon.title), text);
  assert.ok(text.includes("Quenfold · v0.5.0"), text);
  assert.equal(new URL(page.url()).pathname, "/settings/health");
  await page.screenshot({
    path: artifactPath("health-view.png"),
    fullPage: true,
  });
  assert.deepEqual(errors, []);
});

test("the about view finds the signed update and asks before installing", async () => {
  const { page, errors } = await openShell(session);
  await openSection(page, "about");
  const en = catalog("en");
  await page.waitForSelector('[data-testid="update-headline"]');
  // The version arrives with the status answer, which may come after the headline is drawn.
  await page.waitForFunction(
    () =>
      document.querySelector('[data-testid="about-version"]')?.textContent ===
      "0.5.0",
    null
  );
  await page.click('[data-testid="update-check"]');
  await page.waitForSelector('[data-testid="update-badge"]');
  assert.equal(
    await page.textContent('[data-testid="update-headline"]'),
    en.update.available.replace("{version}", "0.6.0"),
  );
  assert.ok(
    (await page.textContent('[data-testid="update-source"]')).includes(
      `${en.update.sourceGithub} · 2026-12-01`,
    ),
  );
  const links = await page.$$eval("[data-link]", (els) =>
    els.map((e) => e.dataset.link),
  );
  assert.deepEqual(links, ["repository", "releases", "issues", "pulls"]);
  await page.screenshot({
    path: artifactPath("about-view.png"),
    fullPage: true,
  });
  await page.click('[data-testid="update-install"]');
  // On this host the program stays open: the dialog says so and does not list the program itself.
  const dialog = await page.waitForSelector(
    `text=${en.platform.linux.update.confirmIntro}`,
  );
  assert.ok(dialog);
  assert.equal(await page.locator(`text=${en.update.confirmApp}`).count(), 0);
  await page.screenshot({
    path: artifactPath("about-update-confirm.png"),
  });
  await page.keyboard.press("Escape");
  // Confirmed: the verified package goes to the desktop's handler, the program stays, the view says where.
  await page.click('[data-testid="update-install"]');
  await page.click(`button:has-text("${en.platform.linux.update.confirmOk}")`);
  const handed = await page.waitForSelector('[data-testid="update-package"]', {
    timeout: 120000,
  });
  const line = await handed.textContent();
  const where = line.slice(line.indexOf("/"));
  assert.ok(where.endsWith("/qfd-update/0.6.0/quenfold_0.6.0_amd64.deb"), line);
  assert.equal(line, en.update.handedOver.replace("{path}", where));
  assert.equal(fs.readFileSync(where, "utf8"), packageBytes);
  assert.equal(fs.readFileSync(opened, "utf8"), `open\n${where}\n`);
  await page.screenshot({
    path: artifactPath("about-update-handed-over.png"),
    fullPage: true,
  });
  // A desktop with no handler for the package's type: the package is still ready where it is, and the
  // view says so and that no installer took it, never that the check failed.
  fs.writeFileSync(
    path.join(fakeBin, "gio"),
    "#!/bin/sh\necho 'gio: no application for this type' >&2\nexit 2\n",
    { mode: 0o755 },
  );
  await page.click('[data-testid="update-install"]');
  await page.click(`button:has-text("${en.platform.linux.update.confirmOk}")`);
  const ready = await page.waitForSelector(
    '[data-testid="update-package"][data-hand-off="none"]',
  );
  assert.equal(
    await ready.textContent(),
    en.update.packageReady
      .replace("{path}", where)
      .replace("{reason}", en.backend.open.noApp),
  );
  assert.equal(await page.$('[data-testid="update-error"]'), null);
  assert.equal(fs.readFileSync(where, "utf8"), packageBytes);
  await page.screenshot({
    path: artifactPath("about-update-no-installer.png"),
    fullPage: true,
  });
  // A tampered feed is refused, said in words in the update line with the verification text under Details.
  files.set(
    "/gh/releases/latest/download/latest.json",
    files.get("/gh/releases/latest/download/latest.json") + " ",
  );
  await page.click('[data-testid="update-check"]');
  await page.waitForSelector('[data-testid="update-error"]');
  assert.equal(
    await page.$eval(
      '[data-testid="update-error"] .qfd-backend-text',
      (el) => el.firstChild.textContent,
    ),
    en.update.failed.replace(
      "{message}",
      en.backend.update.signatureRejected,
    ),
  );
  assert.equal(
    await page.textContent('[data-testid="update-error"] [data-backend-details] code'),
    "update signature rejected: The signature verification failed",
  );
  assert.deepEqual(errors, []);
});
