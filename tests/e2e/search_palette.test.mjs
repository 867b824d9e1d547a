// The search palette in chromium over qfd-bridge: its chord opens it, the global search (a locate database
// built over a fixture tree) finds files and folders by name, and choosing one moves the explorer there.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { catalog, openShell, startSession, until } from "./harness.mjs";

let session;
let tree;
let fixtureRoot;

before(async () => {
  fixtureRoot = fs.mkdtempSync(path.join(os.tmpdir(), "qfd-palette-"));
  tree = path.join(fixtureRoot, "tree");
  for (const [rel, text] of [
    ["Projects/Quarterly zebrafish report.txt", "q"],
    ["Projects/notes.md", "n"],
    ["Archive/2023/old.txt", "o"],
  ]) {
    fs.mkdirSync(path.dirname(path.join(tree, rel)), { recursive: true });
    fs.writeFileSync(path.join(tree, rel), text);
  }
  fs.mkdirSync(path.join(tree, "Archive", "zebrafish-images"));
  const db = path.join(fixtureRoot, "locate.db");
  const built = spawnSync(
    "updatedb",
    [
      "-U",
      tree,
      "-o",
      db,
      "--prunepaths",
      "",
      "--prunenames",
      "",
      "--prunefs",
      "",
      "-l",
      "no",
    ],
    { encoding: "utf8" },
  );
  assert.equal(built.status, 0, built.stderr);
  // The bridge inherits the environment: its global search reads this database.
  process.env.LOCATE_PATH = db;
  session = await startSession();
});
after(async () => {
  await session?.close();
  fs.rmSync(fixtureRoot, { recursive: true, force: true });
});

const en = catalog("en");

async function openPalette(page) {
  await page.keyboard.press("Control+Shift+P");
  await page.waitForSelector("#command-panel-input");
  assert.equal(
    await page.evaluate(() => document.activeElement?.id),
    "command-panel-input",
  );
}

const fileRows = (page) =>
  page.$$eval('[data-palette-source="files"] [role="option"]', (rows) =>
    rows.map((r) => ({
      title: r.querySelector(".qfd-palette-title")?.textContent,
      subtitle: r.querySelector(".qfd-palette-subtitle")?.textContent ?? "",
    })),
  );

test("the chord opens the palette; a folder found by name opens in the explorer", async () => {
  const { page, errors } = await openShell(session);
  await openPalette(page);
  // An empty query shows the commands only.
  await page.waitForSelector(
    '[data-palette-source="commands"] [role="option"]',
  );
  assert.deepEqual(
    await page.$$eval("#command-panel-list section", (s) =>
      s.map((x) => x.dataset.paletteSource),
    ),
    ["commands"],
  );
  // The shell's reload is among the commands (found by its name: the empty list shows only the first ones).
  await page.keyboard.type(en.commands.reloadWindow);
  await page.waitForFunction(
    (t) =>
      [
        ...document.querySelectorAll(
          '[data-palette-source="commands"] .qfd-palette-title',
        ),
      ].some((e) => e.textContent === t),
    en.commands.reloadWindow,
  );
  for (let i = 0; i < en.commands.reloadWindow.length; i++)
    await page.keyboard.press("Backspace");

  await page.keyboard.type("zebrafish");
  await page.waitForSelector('[data-palette-source="files"] [role="option"]');
  const rows = await fileRows(page);
  assert.deepEqual(rows.at(-1), {
    title: en.searchPalette.viewAllFiles,
    subtitle: "",
  });
  assert.deepEqual(
    rows
      .slice(0, -1)
      .map((r) => [r.title, r.subtitle])
      .sort(),
    [
      [
        "Quarterly zebrafish report.txt",
        path.join(tree, "Projects", "Quarterly zebrafish report.txt"),
      ],
      ["zebrafish-images", path.join(tree, "Archive", "zebrafish-images")],
    ],
  );
  // Arrow Down walks from the first row to the folder's row.
  const index = await page.$$eval(
    '[data-palette-source="files"] [role="option"]',
    (els) =>
      Number(
        els.find(
          (el) =>
            el.querySelector(".qfd-palette-title")?.textContent ===
            "zebrafish-images",
        )?.dataset.paletteIndex,
      ),
  );
  assert.equal(
    await page.$eval(
      '#command-panel-list [aria-selected="true"]',
      (el) => el.dataset.paletteIndex,
    ),
    "0",
  );
  for (let i = 0; i < index; i++) await page.keyboard.press("ArrowDown");
  assert.equal(
    await page.$eval(
      '#command-panel-list [aria-selected="true"] .qfd-palette-title',
      (el) => el.textContent,
    ),
    "zebrafish-images",
  );
  await page.keyboard.press("Enter");
  await page.waitForSelector("#command-panel-input", { state: "detached" });
  const folder = path.join(tree, "Archive", "zebrafish-images");
  await page.waitForSelector(`.qfd-tabstrip [data-entry-path="${folder}"]`);
  const crumbs = await page.$$eval(
    "#navigator-crumb-menu [data-crumb-path]",
    (els) => els.map((e) => e.dataset.crumbPath),
  );
  assert.equal(crumbs.at(-1), folder);
  // The new tab is kept in the work group's saved state on disk.
  const stored = () =>
    JSON.parse(
      fs.readFileSync(path.join(session.configDir, "work-groups.json"), "utf8"),
    );
  await until(
    () => JSON.stringify(stored()).includes(folder),
    "the open state to be saved",
  );
  assert.deepEqual(errors, []);
  await page.close();
});

test("Ctrl+Enter on a file shows it selected in its folder; fuzzy matching finds it from scattered letters", async () => {
  const { page, errors } = await openShell(session);
  await openPalette(page);
  await page.check(".qfd-palette-fuzzy input");
  assert.equal(
    await page.evaluate(() => localStorage.getItem("qfd.searchPaletteFuzzy")),
    "1",
  );
  await page.fill("#command-panel-input", "qtrlyzbr");
  await page.waitForSelector('[data-palette-source="files"] [role="option"]');
  assert.equal(
    (await fileRows(page))[0].title,
    "Quarterly zebrafish report.txt",
  );
  await page.hover('[data-palette-source="files"] [role="option"]');
  await page.keyboard.press("Control+Enter");
  const parent = path.join(tree, "Projects");
  await page.waitForFunction(
    (p) =>
      [
        ...document.querySelectorAll("#navigator-crumb-menu [data-crumb-path]"),
      ].at(-1)?.dataset.crumbPath === p,
    parent,
  );
  const file = path.join(parent, "Quarterly zebrafish report.txt");
  await page.waitForSelector(`.row.row--selected[data-entry-path="${file}"]`);
  // Scopes: Alt+1 turns the commands off and the choice is stored; turning off the last one brings all back.
  await openPalette(page);
  await page.keyboard.press("Alt+1");
  assert.deepEqual(
    JSON.parse(
      await page.evaluate(() =>
        localStorage.getItem("qfd.searchPaletteScopes"),
      ),
    ),
    ["files", "projects", "workgroups", "bookmarks", "knowledge"],
  );
  assert.equal(
    await page.getAttribute('[data-scope="commands"]', "aria-pressed"),
    "false",
  );
  await page.keyboard.press("Escape");
  await page.waitForSelector("#command-panel-input", { state: "detached" });
  assert.deepEqual(errors, []);
  await page.close();
});
