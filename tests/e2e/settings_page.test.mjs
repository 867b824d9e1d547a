// The settings page in chromium over qfd-bridge: every kind of control saves at once into settings.json,
// and the startup switch writes and removes the autostart entry under the test's own XDG_CONFIG_HOME.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  WAIT_MS,
  catalog,
  ipc,
  openShell,
  quiet,
  settled,
  startSession,
  until,
} from "./harness.mjs";

let session;
before(async () => {
  session = await startSession();
});
after(async () => session?.close());

const readValues = () =>
  JSON.parse(
    fs.readFileSync(path.join(session.configDir, "settings.json"), "utf8"),
  ).values;

async function waitForValue(key, expected) {
  const deadline = Date.now() + WAIT_MS;
  while (Date.now() < deadline) {
    if (JSON.stringify(readValues()[key]) === JSON.stringify(expected)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(readValues()[key], expected, key);
}

async function openSettings(page, section) {
  await page.click('#qfd-sidenav [data-nav-id="settings"]');
  await page.waitForSelector('[data-testid="settings-page"] .qfd-field');
  if (section)
    await page.click(`.qfd-settings__nav [data-section="${section}"]`);
}

const field = (key) => `.qfd-field[data-key="${key}"]`;

test("each kind of form control saves its one key at once", async () => {
  const { page, errors } = await openShell(session);
  await openSettings(page);
  const en = catalog("en");
  const groups = await page.$$eval(".qfd-settings__group h2", (hs) =>
    hs.map((h) => h.textContent.trim()),
  );
  assert.deepEqual(
    groups,
    ["appearance", "startup", "files", "projects"].map(
      (g) => en.settings.groups[g],
    ),
  );

  await page.check(`${field("core.showHidden")} input[type=checkbox]`);
  await waitForValue("core.showHidden", true);

  await page.selectOption(`${field("core.theme")} select`, "dark");
  await waitForValue("core.theme", "dark");
  await page.waitForFunction(
    () => document.documentElement.dataset.theme === "dark",
  );

  // A string is committed on Enter; typing the shown default back keeps the default implicit.
  const location = `${field("core.defaultLocation")} input`;
  const home = await page.inputValue(location);
  assert.ok(home.startsWith("/"), home);
  await page.fill(location, "/srv/shared data ");
  await page.press(location, "Enter");
  await waitForValue("core.defaultLocation", "/srv/shared data ");
  await page.waitForFunction(
    (sel) => document.querySelector(sel).value === "/srv/shared data ",
    location,
  );
  await page.fill(location, `  ${home}  `);
  await page.press(location, "Enter");
  await waitForValue("core.defaultLocation", "");
  await page.waitForFunction(
    ([sel, shown]) => document.querySelector(sel).value === shown,
    [location, home],
  );

  // The projects root shows the projects folder of the configuration folder while it is empty, and that
  // very path typed back saves the empty value again.
  const projects = `${field("core.projectsRoot")} input`;
  const projectsDefault = path.join(session.configDir, "projects");
  await page.waitForFunction(
    ([sel, shown]) => document.querySelector(sel).value === shown,
    [projects, projectsDefault],
  );
  await page.fill(projects, "/srv/projects");
  await page.press(projects, "Enter");
  await waitForValue("core.projectsRoot", "/srv/projects");
  // The page shows what it saved once the answer is in; only then is the box typed into again.
  await page.waitForFunction(
    (sel) => document.querySelector(sel).value === "/srv/projects",
    projects,
  );
  await page.fill(projects, projectsDefault);
  await page.press(projects, "Enter");
  await waitForValue("core.projectsRoot", "");
  await page.waitForFunction(
    ([sel, shown]) => document.querySelector(sel).value === shown,
    [projects, projectsDefault],
  );

  // Advanced and Experimental carry their own tiers; the experimental key is shown under its field.
  await page.click('.qfd-settings__nav [data-section="power"]');
  await page.uncheck(`${field("power.confirmBeforeDelete")} input`);
  await waitForValue("power.confirmBeforeDelete", false);
  // The file-manager verb for favorites lives below the Advanced groups.
  const verbRegistered = async (expected) => {
    const deadline = Date.now() + WAIT_MS;
    while (
      (await ipc(page, "favorites_os_hook_status")).value.registered !==
        expected &&
      Date.now() < deadline
    )
      await new Promise((r) => setTimeout(r, 100));
    assert.equal(
      (await ipc(page, "favorites_os_hook_status")).value.registered,
      expected,
    );
  };
  await page.check("#setting-favorites-verb");
  await verbRegistered(true);
  await page.uncheck("#setting-favorites-verb");
  await verbRegistered(false);
  await page.click('.qfd-settings__nav [data-section="experimental"]');
  assert.equal(
    (
      await page.textContent(`${field("experimental.previewPane")} code`)
    ).trim(),
    "experimental.previewPane",
  );
  await page.selectOption(`${field("preview.externalProvider")} select`, "off");
  await waitForValue("preview.externalProvider", "off");

  // Panels: the file-type mapping (JSON text), an open-tool custom entry, the voice fields and the
  // discovery exclusions (a string array).
  await page.click('.qfd-settings__nav [data-section="fileTypes"]');
  await page.waitForURL((u) => u.pathname.endsWith("/settings/file-types"), {
    timeout: 10000,
  });
  // The address opens the section by itself.
  await page.reload();
  await page.waitForSelector(
    '.qfd-settings__nav [data-section="fileTypes"][aria-current="page"]',
  );
  const images = '[data-category="image"] input';
  await page.waitForSelector(images);
  await page.fill(images, ".PNG; jpg, png");
  await page.press(images, "Enter");
  await waitForValue("core.typeCategoryExtensions", '{"image":["png","jpg"]}');
  await page.waitForSelector('[data-category="image"] [data-action="reset"]');
  assert.equal(
    await page.$('[data-category="code"] [data-action="reset"]'),
    null,
  );
  await page.click('[data-testid="file-types-reset-all"]');
  await waitForValue("core.typeCategoryExtensions", "");

  await page.click('.qfd-settings__nav [data-section="openTools"]');
  await page.waitForURL((u) => u.pathname.endsWith("/settings/open-tools"));
  await page.click('[data-testid="open-tools-add"]');
  await page.waitForFunction(
    () => !!document.querySelector('[data-list-item-id="custom:tool-1"]'),
  );
  const custom = JSON.parse(readValues()["core.openTool.custom"]);
  assert.deepEqual(
    custom.map((c) => [c.id, c.name, c.enabled]),
    [["custom:tool-1", en.settings.openTools.newCustomName, true]],
  );

  await page.click('.qfd-settings__nav [data-section="search"]');
  await page.waitForURL((u) => u.pathname.endsWith("/settings/discovery"));
  await page.selectOption('[data-testid="voice-preset"]', "openai");
  assert.equal(
    readValues()["power.sttModel"],
    "",
    "a preset saves nothing by itself",
  );
  await page.fill('[data-testid="stt-api-key"]', "  sk-test  ");
  await page.click('[data-testid="voice-save"]');
  await waitForValue("power.sttModel", "whisper-1");
  assert.equal(readValues()["power.sttBaseUrl"], "https://api.openai.com/v1");
  // The key is a credential: the app must read it back, but the file never holds it in the clear.
  assert.ok(
    !fs
      .readFileSync(path.join(session.configDir, "settings.json"), "utf8")
      .includes("sk-test"),
  );

  await page.fill(
    '[data-testid="discovery-blacklist"]',
    "/srv/a\n\n  /srv/b  \n",
  );
  await page.click('[data-testid="discovery-blacklist-save"]');
  await waitForValue("core.discoveryBlacklist", ["/srv/a", "/srv/b"]);

  // General again: the address returns to /settings.
  await page.click('.qfd-settings__nav [data-section="core"]');
  await page.waitForURL((u) => u.pathname === "/settings");
  assert.deepEqual(errors, []);
  await page.close();
});

test("typing in bursts while the saves are slow loses nothing, and the last text is stored", async () => {
  const { page, errors } = await openShell(session);
  await openSettings(page);
  // Every save is held on its way to the back end until the test lets it go.
  const held = [];
  await page.route("**/ipc/settings_set", (route) => held.push(route));
  const release = async (route) => {
    await route.continue();
    const response = await route.request().response();
    await response.finished();
    await settled(page);
  };
  const key = "core.newFolderDefaultName";
  const box = `${field(key)} input`;
  const typeAtEnd = async (text) => {
    await page.focus(box);
    await page.keyboard.press("End");
    await page.keyboard.type(text);
  };

  await page.fill(box, "Reports");
  await page.press(box, "Enter");
  await until(() => held.length === 1, "the first save on its way");
  // Typed while the first save is out: its answer must not put "Reports" back.
  await typeAtEnd(" 2024");
  await release(held.shift());
  await waitForValue(key, "Reports");
  assert.equal(await page.inputValue(box), "Reports 2024");

  // Two more commits while the one before is out; the last one typed is the one stored, whatever order the
  // back end would take them in (the newest is let go first).
  await page.press(box, "Enter");
  await until(() => held.length === 1, "the second save on its way");
  await typeAtEnd(" final");
  await page.press(box, "Enter");
  await typeAtEnd("!");
  await page.press(box, "Enter");
  await until(async () => {
    if (held.length) await release(held.pop());
    return (
      held.length === 0 &&
      readValues()[key] === "Reports 2024 final!" &&
      (await page.inputValue(box)) === "Reports 2024 final!"
    );
  }, "the last text typed to be stored and shown");
  await page.unroute("**/ipc/settings_set");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the startup switch writes and removes the autostart entry", async () => {
  const { page, errors } = await openShell(session);
  await openSettings(page);
  const entry = path.join(
    session.configDir,
    "..",
    "autostart",
    "com.quenfold.app.desktop",
  );
  const hidden = `${field("core.launchAtStartupHidden")} input`;
  assert.ok(await page.isDisabled(hidden));

  await page.check(`${field("core.launchAtStartup")} input`);
  await waitForValue("core.launchAtStartup", true);
  assert.match(fs.readFileSync(entry, "utf8"), /^Exec=.*--qfd-autostart$/m);
  await page.waitForSelector(`${hidden}:enabled`);
  await page.check(hidden);
  await waitForValue("core.launchAtStartupHidden", true);

  await page.uncheck(`${field("core.launchAtStartup")} input`);
  await waitForValue("core.launchAtStartup", false);
  assert.equal(readValues()["core.launchAtStartupHidden"], false);
  assert.equal(fs.existsSync(entry), false);
  await page.waitForSelector(`${hidden}:disabled`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("no section shows a bare message key", async () => {
  const { page, errors } = await openShell(session);
  await ipc(page, "settings_set", { patch: { "core.language": "ja" } });
  await page.reload();
  await openSettings(page);
  const ja = catalog("ja");
  for (const section of [
    "core",
    "search",
    "fileTypes",
    "openTools",
    "shortcuts",
    "power",
    "experimental",
  ]) {
    await page.click(`.qfd-settings__nav [data-section="${section}"]`);
    await page.waitForSelector(".qfd-settings__content > *");
    await quiet(page);
    const keyLike = await page.evaluate(() => {
      const found = [];
      const like = (s) => /^[a-z][A-Za-z]*(\.[A-Za-z_-]+)+$/.test(s);
      const walker = document.createTreeWalker(
        document.querySelector(".qfd-settings"),
        NodeFilter.SHOW_TEXT,
      );
      // Setting keys and shortcut ids are shown on purpose, in code style.
      while (walker.nextNode())
        if (
          walker.currentNode.parentElement.tagName !== "CODE" &&
          like(walker.currentNode.textContent.trim())
        )
          found.push(walker.currentNode.textContent.trim());
      for (const el of document.querySelectorAll(
        ".qfd-settings [title], .qfd-settings [placeholder], .qfd-settings [aria-label]",
      ))
        for (const a of ["title", "placeholder", "aria-label"])
          if (like(el.getAttribute(a) ?? "")) found.push(el.getAttribute(a));
      return found;
    });
    assert.deepEqual(keyLike, [], section);
  }
  assert.equal(
    (await page.textContent(".qfd-settings__header h1")).trim(),
    ja.settings.title,
  );
  await ipc(page, "settings_set", { patch: { "core.language": "en" } });
  assert.deepEqual(errors, []);
  await page.close();
});
