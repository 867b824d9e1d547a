// The shared pieces of the page's look in chromium over qfd-bridge, in the light and the dark theme: the
// folders of a work group are path cards in a grid (whole path, selectable, the selected fill on hover),
// a provider's card carries the state edge and the status chip, a pack's switch is drawn as a switch that
// turns on, and the health page's cards and chips take the state colours. Each is read from the computed
// style, so a class that no sheet defines, or a view that draws its own copy, shows up here.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { artifactPath, ipc, openShell, startSession } from "./harness.mjs";

let session;
let work;
let zip;

// The token values the sheet gives each theme, as chromium reports colours.
const COLOURS = {
  light: {
    selected: "rgb(232, 241, 250)",
    accent: "rgb(0, 95, 184)",
    chipOk: "rgb(15, 123, 15)",
    chipOkBg: "rgb(223, 246, 221)",
  },
  dark: {
    selected: "rgb(26, 58, 77)",
    accent: "rgb(96, 205, 255)",
    chipOk: "rgb(108, 203, 95)",
    chipOkBg: "rgb(29, 59, 36)",
  },
};

const MANIFEST = {
  id: "demo.switches",
  name: "Switch Demo",
  version: "1.0.0",
  apiVersion: "feature-pack.1",
  permissions: ["uiCommands"],
  contributions: {
    config: [{ id: "verbose", title: "Verbose log", kind: "boolean" }],
  },
};

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), "qfd-design-"));
  fs.mkdirSync(
    path.join(
      work,
      "a folder with a rather long name",
      "and a second level below it",
    ),
    { recursive: true },
  );
  zip = path.join(work, "switch demo.zip");
  execFileSync("python3", [
    "-c",
    'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("demo/pack.json", sys.argv[2])',
    zip,
    JSON.stringify(MANIFEST),
  ]);
  session = await startSession();
});
after(async () => {
  await session?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

const style = (page, selector, props) =>
  page.$eval(
    selector,
    (el, names) =>
      Object.fromEntries(names.map((n) => [n, getComputedStyle(el)[n]])),
    props,
  );

test("path cards, state edges, chips and switches share the look of the design in both themes", async () => {
  const { page, errors } = await openShell(session);
  const member = path.join(
    work,
    "a folder with a rather long name",
    "and a second level below it",
  );
  const WG = '[data-testid="work-groups-page"]';

  await page.goto(`${session.origin}/work-groups`);
  await page.waitForSelector(`${WG} [data-wg-add-member] input`);
  await page.fill(`${WG} [data-wg-add-member] input`, member);
  await page.press(`${WG} [data-wg-add-member] input`, "Enter");
  const card = `${WG} [data-member-path="${member}"]`;
  await page.waitForSelector(card);

  await page.goto(`${session.origin}/extensions/installed`);
  await page.click('[data-testid="install-pack"]');
  await page.waitForSelector("#qfd-prompt-dialog-input");
  await page.fill("#qfd-prompt-dialog-input", zip);
  await page.keyboard.press("Enter");
  await page.waitForSelector('[data-pack="demo.switches"]');

  for (const theme of ["light", "dark"]) {
    const colour = COLOURS[theme];
    assert.equal(
      (await ipc(page, "settings_set", { patch: { "core.theme": theme } })).ok,
      true,
    );

    await page.goto(`${session.origin}/work-groups`);
    await page.waitForSelector(card);
    assert.equal(
      await page.$eval(
        card,
        (el) =>
          el.classList.contains("path-card") &&
          el.parentElement.classList.contains("path-card-grid"),
      ),
      true,
    );
    assert.equal(
      (await style(page, `${card} >> xpath=..`, ["display"])).display,
      "grid",
    );
    assert.deepEqual(
      await style(page, `${card} .path-card__path`, [
        "userSelect",
        "overflowWrap",
      ]),
      { userSelect: "text", overflowWrap: "anywhere" },
    );
    assert.equal(await page.textContent(`${card} .path-card__path`), member);
    await page.hover(card);
    assert.equal(
      (await style(page, card, ["backgroundColor"])).backgroundColor,
      colour.selected,
    );
    await page.screenshot({
      path: artifactPath(`design-path-cards-${theme}.png`),
    });

    await page.goto(`${session.origin}/extensions/providers`);
    const rclone = '[data-backend-id="rclone"]';
    await page.waitForSelector(`${rclone} .fluent-chip--status`);
    assert.equal(
      (await style(page, rclone, ["boxShadow"])).boxShadow,
      `${colour.chipOk} 3px 0px 0px 0px inset`,
    );
    const chip = await style(page, `${rclone} .fluent-chip--status`, [
      "backgroundColor",
      "color",
      "height",
    ]);
    assert.deepEqual(chip, {
      backgroundColor: colour.chipOkBg,
      color: colour.chipOk,
      height: "22px",
    });
    // The status chip's dot is drawn in its text colour.
    assert.equal(
      await page.$eval(
        `${rclone} .fluent-chip--status`,
        (el) => getComputedStyle(el, "::before").backgroundColor,
      ),
      colour.chipOk,
    );

    await page.goto(`${session.origin}/extensions/installed`);
    const pack = '[data-pack="demo.switches"]';
    await page.waitForSelector(`${pack} .fluent-switch`);
    const off = await style(page, `${pack} .fluent-switch`, [
      "width",
      "height",
      "borderRadius",
    ]);
    assert.deepEqual(off, {
      width: "40px",
      height: "20px",
      borderRadius: "999px",
    });
    if (theme === "light") {
      // A click on the drawn switch turns the pack on.
      await page.click(`${pack} .fluent-switch`);
      await page.waitForFunction(
        () =>
          document
            .querySelector(
              '[data-pack="demo.switches"] [data-testid="pack-state"]',
            )
            ?.textContent?.trim() === "enabled",
      );
    }
    await page.waitForSelector(`${pack} .fluent-switch--on`);
    // The track changes its fill over 0.15 s.
    await page.waitForFunction(
      ([selector, fill]) =>
        getComputedStyle(document.querySelector(selector)).backgroundColor ===
        fill,
      [`${pack} .fluent-switch--on`, colour.accent],
    );
    assert.equal(
      await page.$eval(
        `${pack} [data-testid="pack-enable"]`,
        (el) => el.checked && el.getAttribute("role"),
      ),
      "switch",
    );
    await page.screenshot({ path: artifactPath(`design-switch-${theme}.png`) });

    await page.goto(`${session.origin}/settings/health`);
    const ok = '[data-dep-status="ok"]';
    await page.waitForSelector(`${ok} .fluent-chip--status`);
    assert.equal(
      (await style(page, ok, ["boxShadow"])).boxShadow,
      `${colour.chipOk} 3px 0px 0px 0px inset`,
    );
    assert.equal(
      (await style(page, `${ok} .fluent-chip--status`, ["backgroundColor"]))
        .backgroundColor,
      colour.chipOkBg,
    );
    await page.screenshot({ path: artifactPath(`design-health-${theme}.png`) });
  }
  assert.deepEqual(errors, []);
});
