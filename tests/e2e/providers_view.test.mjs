// The providers page in chromium over qfd-bridge against a loopback server that plays the file gateway:
// online it shows the gateway's backends, lists locations (the known root listing without a request),
// opens a folder in the explorer and opens the configuration pop-over; a second visit fetches nothing
// anew and Refresh empties the caches and fetches again. With the gateway gone, Refresh shows it offline
// with the built-in backends, and a gateway address setting with trailing slashes is shown without them.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import { artifactPath, ipc, openShell, startSession } from "./harness.mjs";

let session;
let gateway;
let gatewayUrl;
const seen = [];

const ENTRY = (name, uri, isDir, extra) => ({
  name,
  uri,
  is_dir: isDir,
  is_file: !isDir,
  ...(extra ? { extra } : {}),
});
const LISTINGS = {
  "zolt://root": [
    ENTRY("webdav", "zolt://webdav", true),
    ENTRY("prowlarr", "zolt://prowlarr", true),
  ],
  "zolt://webdav": [
    ENTRY("Docs", "zolt://webdav/Docs", true),
    ENTRY("a.txt", "zolt://webdav/a.txt", false, { url: "" }),
    ENTRY("b.txt", "zolt://webdav/b.txt", false, {
      url: "https://files.example.test/b.txt",
    }),
  ],
  "zolt://webdav/Docs": [
    ENTRY("notes.md", "zolt://webdav/Docs/notes.md", false),
  ],
};

function reply(res, body) {
  res.writeHead(200, { "Content-Type": "application/json" });
  res.end(JSON.stringify(body));
}

before(async () => {
  gateway = http.createServer((req, res) => {
    const url = new URL(req.url, "http://gateway");
    seen.push(url.pathname + url.search);
    if (url.pathname === "/health") return reply(res, { ok: true });
    if (url.pathname === "/api/backends")
      return reply(res, {
        backends: [
          {
            id: "webdav",
            name: "WebDAV share",
            description: "Team files over WebDAV",
            healthy: true,
            capabilities: ["list"],
          },
          {
            id: "prowlarr",
            name: "Prowlarr",
            description: "Indexer search",
            healthy: false,
            detail: "API key missing",
            capabilities: [],
          },
          { id: "search", name: "Search", description: "", healthy: true },
        ],
      });
    if (url.pathname === "/api/list") {
      const uri = url.searchParams.get("uri");
      return reply(res, {
        uri,
        backend: uri.split("/")[2],
        entries: LISTINGS[uri] ?? [],
      });
    }
    res.writeHead(404).end();
  });
  await new Promise((resolve) => gateway.listen(0, "127.0.0.1", resolve));
  gatewayUrl = `http://127.0.0.1:${gateway.address().port}`;
  process.env.ZOLT_GATEWAY_URL = gatewayUrl;
  session = await startSession();
});
after(async () => {
  await session?.close();
  gateway?.closeAllConnections?.();
  gateway?.close();
});

const PAGE = '[data-testid="providers-page"]';

async function showProvidersSection(page) {
  await page.click("#qfd-sidenav >> text=Extensions");
  await page.click('[data-section="providers"]');
  await page.waitForSelector(`${PAGE} [data-providers-status]`);
}

const rowPaths = (page) =>
  page.$$eval(`${PAGE} [data-providers-rows] li`, (els) =>
    els.map((e) => [
      e.querySelector("strong").textContent.trim(),
      e.querySelector(".qfd-providers__row-path").textContent.trim(),
    ]),
  );

test("the providers page against a running gateway, then without it", async () => {
  // Counted from the start: the shell's own preload after start-up shares its load with the page.
  const calls = [];
  session.context.on("request", (r) => {
    const m = /\/ipc\/([a-z_]+)$/.exec(new URL(r.url()).pathname);
    if (m && m[1].startsWith("provider_"))
      calls.push({ cmd: m[1], args: r.postData() });
  });
  const { page, errors } = await openShell(session);
  await page.setViewportSize({ width: 1400, height: 860 });
  const count = (cmd, uri) =>
    calls.filter(
      (c) =>
        c.cmd === cmd &&
        (uri === undefined || JSON.parse(c.args || "{}").uri === uri),
    ).length;

  await showProvidersSection(page);
  await page.waitForFunction(
    ([sel, url]) =>
      document
        .querySelector(sel)
        ?.textContent.includes(`file gateway online — 2 backends via ${url}`),
    [`${PAGE} [data-providers-status]`, gatewayUrl]
  );
  assert.equal(
    await page.inputValue(`${PAGE} [data-providers-gateway-url]`),
    gatewayUrl,
  );
  const cards = await page.$$eval(`${PAGE} [data-backend-id]`, (els) =>
    els.map((e) => [
      e.getAttribute("data-backend-id"),
      [...e.querySelectorAll(".qfd-providers__chip")].map((c) =>
        c.textContent.trim(),
      ),
      e.querySelector("p").textContent.trim(),
    ]),
  );
  assert.deepEqual(cards, [
    ["webdav", ["ok", "file"], "Team files over WebDAV"],
    ["prowlarr", ["down", "file"], "API key missing"],
  ]);
  assert.equal(
    await page.$$eval(`${PAGE} [data-providers-gear]`, (els) => els.length),
    1,
  );
  await page.waitForSelector(`${PAGE} [data-entry-uri="zolt://prowlarr"]`);

  // A second visit fetches the status, the backends and the root listing no more.
  await page.click("#qfd-sidenav >> text=Explorer");
  await page.waitForSelector("[data-tab-group-index]");
  await showProvidersSection(page);
  await page.waitForSelector(`${PAGE} [data-entry-uri="zolt://webdav"]`);
  assert.equal(count("provider_backends"), 1);
  assert.equal(count("provider_gateway_status"), 1);
  assert.equal(count("provider_list", "zolt://root"), 1);

  await page.fill(`${PAGE} [data-providers-uri]`, "zolt://webdav");
  await page.click(`${PAGE} [data-providers-list]`);
  await page.waitForSelector(`${PAGE} [data-entry-uri="zolt://webdav/b.txt"]`);
  assert.deepEqual(await rowPaths(page), [
    ["Docs", "zolt://webdav/Docs"],
    ["a.txt", "zolt://webdav/a.txt"],
    ["b.txt", "https://files.example.test/b.txt"],
  ]);
  // Listing the root again shows the known listing without a request.
  await page.fill(`${PAGE} [data-providers-uri]`, "zolt://root");
  await page.click(`${PAGE} [data-providers-list]`);
  await page.waitForSelector(`${PAGE} [data-entry-uri="zolt://prowlarr"]`);
  assert.equal(count("provider_list", "zolt://root"), 1);

  // The gear opens the configuration pop-over beside the card; Escape closes it.
  await page.click(
    `${PAGE} [data-backend-id="prowlarr"] [data-providers-gear]`,
  );
  await page.waitForSelector(
    "[data-providers-popover] >> text=This service's configuration",
  );
  const card = await page
    .locator(`${PAGE} [data-backend-id="prowlarr"]`)
    .boundingBox();
  const pop = await page.locator("[data-providers-popover]").boundingBox();
  assert.ok(
    pop.y >= card.y + card.height + 5 || pop.y + pop.height <= card.y - 5,
    "the pop-over lies above or below the card",
  );
  assert.ok(pop.x >= 8 && pop.x + pop.width <= 1400 - 8 && pop.width <= 416);
  await page.screenshot({ path: artifactPath("providers-config.png") });
  await page.keyboard.press("Escape");
  await page.waitForSelector("[data-providers-popover]", { state: "detached" });
  await page.screenshot({ path: artifactPath("providers.png") });

  // Refresh empties the back end's caches and fetches everything again.
  await page.click(`${PAGE} [data-providers-refresh]`);
  await page.waitForSelector(
    `${PAGE} [data-providers-refresh]:not([disabled])`,
  );
  await page.waitForSelector(`${PAGE} [data-entry-uri="zolt://webdav"]`);
  assert.equal(count("provider_cache_invalidate"), 1);
  assert.equal(count("provider_backends"), 2);
  assert.equal(count("provider_list", "zolt://root"), 2);

  // A folder row opens in the explorer.
  await page.fill(`${PAGE} [data-providers-uri]`, "zolt://webdav");
  await page.click(`${PAGE} [data-providers-list]`);
  await page.dblclick(`${PAGE} [data-entry-uri="zolt://webdav/Docs"]`);
  await page.waitForFunction(
    () =>
      document.querySelector('[data-testid="primary-location"]')
        ?.textContent === "zolt://webdav/Docs",
    null
  );
  assert.ok(
    seen.includes("/api/list?uri=zolt%3A%2F%2Fwebdav%2FDocs") ||
      seen.some(
        (s) =>
          s.startsWith("/api/list") &&
          decodeURIComponent(s).endsWith("zolt://webdav/Docs"),
      ),
  );

  // Offline: the gateway is gone; Refresh shows the built-in backends.
  gateway.closeAllConnections?.();
  await new Promise((resolve) => gateway.close(resolve));
  await showProvidersSection(page);
  await page.click(`${PAGE} [data-providers-refresh]`);
  await page.waitForFunction(
    (sel) =>
      document
        .querySelector(sel)
        ?.textContent.includes(
          "file gateway offline — showing built-in providers (rclone).",
        ),
    `${PAGE} [data-providers-status]`
  );
  await page.waitForSelector(`${PAGE} [data-backend-id="rclone"]`);
  await page.waitForSelector(
    `${PAGE} [data-providers-refresh]:not([disabled])`,
  );
  await page.waitForSelector(`${PAGE} [data-entry-uri="zolt://rclone"]`);
  const chips = await page.$$eval(
    `${PAGE} [data-backend-id="rclone"] .qfd-providers__chip`,
    (els) => els.map((c) => c.textContent.trim()),
  );
  assert.ok(chips.includes("built-in"), `rclone's chips: ${chips}`);
  await page.screenshot({ path: artifactPath("providers-offline.png") });

  // The gateway address setting is shown trimmed of its trailing slashes.
  const saved = await ipc(page, "settings_set", {
    patch: { "power.zoltGatewayUrl": `${gatewayUrl}///` },
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  await page.goto(`${session.origin}/extensions/providers`);
  await page.waitForSelector(`${PAGE} [data-providers-status]`);
  await page.waitForFunction(
    ([sel, url]) => document.querySelector(sel)?.value === url,
    [`${PAGE} [data-providers-gateway-url]`, gatewayUrl]
  );
  assert.deepEqual(errors, []);
});
