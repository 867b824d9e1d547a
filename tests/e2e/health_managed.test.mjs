// A managed sidecar from the Health view in chromium over qfd-bridge: the knowledge pack is installed from a
// folder, its artifact comes from a loopback store, Start launches it and the card turns healthy when the
// health watch reports, Stop ends it again.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { artifactPath, freePort, ipc, openShell, startSession } from "./harness.mjs";

const fakeSidecar = path.join(
  path.dirname(path.resolve(process.env.QFD_BRIDGE)),
  "qf-fake-sidecar",
);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qfd-store-"));
let session;
let store;

before(async () => {
  const bytes = fs.readFileSync(fakeSidecar);
  const servicePort = await freePort();
  const files = new Map();
  store = http.createServer((req, res) => {
    const body = files.get(req.url);
    res.writeHead(body === undefined ? 404 : 200);
    res.end(body ?? "");
  });
  await new Promise((resolve) => store.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${store.address().port}`;
  files.set("/dl/fake-sidecar", bytes);
  files.set(
    "/manifest.json",
    JSON.stringify({
      schema: 1,
      entries: [
        {
          packId: "zolt.knowledge",
          artifactVersion: "1.0.0",
          assetUrl: `${base}/dl/fake-sidecar`,
          sha256: crypto.createHash("sha256").update(bytes).digest("hex"),
          baseUrl: `http://127.0.0.1:${servicePort}`,
          platform: "linux-x86_64",
        },
      ],
    }),
  );
  fs.writeFileSync(
    path.join(work, "pack.json"),
    JSON.stringify({
      id: "zolt.knowledge",
      name: "Knowledge",
      version: "1.0.0",
      apiVersion: "feature-pack.1",
      permissions: ["spawnSidecar"],
      contributions: {
        sidecars: [
          {
            id: "kb",
            command: "fake-sidecar",
            args: ["QF_PORT"],
            portEnv: "QF_PORT",
          },
        ],
      },
    }),
  );
  session = await startSession();
});

after(async () => {
  // No sidecar outlives the test: whatever a record still names is stopped first.
  if (session) {
    const { page } = await openShell(session);
    const list = await ipc(page, "managed_dependency_list");
    for (const record of list.ok ? list.value : []) {
      if (record.spawnedPid !== null)
        await ipc(page, "managed_dependency_stop", { id: record.id });
    }
    await session.close();
  }
  store?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

test("Start and Stop on the health view run the knowledge pack's sidecar", async () => {
  const { page, errors } = await openShell(session);
  const base = `http://127.0.0.1:${store.address().port}`;
  const feed = await ipc(page, "managed_dependency_set_feed", {
    manifestUrl: `${base}/manifest.json`,
    allowHosts: ["127.0.0.1"],
  });
  assert.equal(feed.ok, true, JSON.stringify(feed));
  const installed = await ipc(page, "extension_host_install_pack", {
    sourcePath: work,
  });
  assert.equal(
    installed.ok && installed.value.success,
    true,
    JSON.stringify(installed),
  );
  const enabled = await ipc(page, "extension_host_set_pack_enabled", {
    id: "zolt.knowledge",
    enabled: true,
  });
  assert.equal(enabled.ok, true, JSON.stringify(enabled));
  const listed = await ipc(page, "managed_dependency_list");
  assert.equal(listed.value[0].mode, "managed", JSON.stringify(listed));

  await page.click('#qfd-sidenav [data-nav-id="settings"]');
  await page.waitForSelector('[data-testid="settings-page"]');
  await page.click('.qfd-settings__nav [data-section="health"]');
  const card = '[data-dep-id="knowledge_service"]';
  await page.waitForSelector(`${card} [data-testid="dep-start"]`);
  await page.click(`${card} [data-testid="dep-start"]`);
  await page.waitForSelector(`${card}[data-dep-status="ok"]`);
  const running = await ipc(page, "managed_dependency_list");
  const record = running.value[0];
  assert.equal(record.health, "healthy", JSON.stringify(record));
  assert.equal(typeof record.spawnedPid, "number");
  assert.equal(record.installedVersion, "1.0.0");
  const health = await fetch(`${record.baseUrl}/health`).then((r) => r.json());
  assert.equal(health.status, "ok");
  await page.screenshot({
    path: artifactPath("health-managed-running.png"),
    fullPage: true,
  });

  await page.click(`${card} [data-testid="dep-stop"]`);
  await page.waitForSelector(`${card}[data-dep-status="missing"]`);
  const stopped = await ipc(page, "managed_dependency_list");
  assert.equal(stopped.value[0].spawnedPid, null);
  await assert.rejects(fetch(`${record.baseUrl}/health`));
  assert.deepEqual(errors, []);
});
