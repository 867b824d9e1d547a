// The work-groups and projects pages in chromium over qfd-bridge: groups are created, renamed, copied,
// reordered by dragging, switched, deleted and promoted to a project; projects are created, given member
// folders and CONTEXT notes, renamed, copied, reordered and deleted. Every step is checked in
// work-groups.json, projects-index.json and the workspace folders on disk: member links are real symbolic
// links, and deleting a workspace leaves every member's target in place.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { WAIT_MS, artifactPath, ipc, openShell, quiet, startSession } from "./harness.mjs";

let session;
let page;
let errors;
let work;
const dirs = {};

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), "qfd-wgp-"));
  for (const name of ["alpha", "beta", "gamma"]) {
    dirs[name] = path.join(work, name);
    fs.mkdirSync(dirs[name]);
    fs.writeFileSync(path.join(dirs[name], `${name}.txt`), name);
  }
  session = await startSession();
  ({ page, errors } = await openShell(session));
  await page.setViewportSize({ width: 1400, height: 860 });
  await page.waitForSelector("[data-tab-group-index]");
});
after(async () => {
  await session?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

const readJson = (name) =>
  JSON.parse(fs.readFileSync(path.join(session.configDir, name), "utf8"));
const groupsFile = () => readJson("work-groups.json");
const indexFile = () => readJson("projects-index.json");

// Waits until `probe` (run here, in node) gives a truthy value; answers it.
async function eventually(probe, what, timeout = WAIT_MS) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline)
      assert.fail(
        `timed out waiting for ${what}: ${last instanceof Error ? last.message : JSON.stringify(last)}`,
      );
    await new Promise((r) => setTimeout(r, 100));
  }
}

const listIds = (pageSel) =>
  page.$$eval(`${pageSel} [data-list-item-id]`, (els) =>
    els.map((e) => e.getAttribute("data-list-item-id")),
  );

async function dragItem(pageSel, fromId, toId) {
  const from = await page
    .locator(`${pageSel} [data-list-item-id="${fromId}"]`)
    .boundingBox();
  const to = await page
    .locator(`${pageSel} [data-list-item-id="${toId}"]`)
    .boundingBox();
  await page.mouse.move(from.x + 40, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 40, from.y + from.height / 2 + 3);
  await page.mouse.move(to.x + 40, to.y + to.height / 2, { steps: 12 });
  await page.mouse.up();
}

async function confirmDialog() {
  await page.waitForSelector("#qfd-confirm-dialog");
  await page.click("#qfd-confirm-dialog-ok");
  await page.waitForSelector("#qfd-confirm-dialog", { state: "detached" });
}

const WG = '[data-testid="work-groups-page"]';
const PR = '[data-testid="projects-page"]';

test("work groups: create, add a member, rename, copy, reorder, switch, delete and promote", async () => {
  await page.click("#qfd-sidenav >> text=Work Groups");
  await page.waitForSelector(`${WG} [data-list-item-id="default-work-group"]`);
  // The default group shows the catalog's name and offers only the copy entry.
  assert.equal(
    (
      await page.textContent(
        `${WG} [data-list-item-id="default-work-group"] .qfd-ld__name`,
      )
    ).trim(),
    "Default",
  );
  await page.click(
    `${WG} [data-list-item-id="default-work-group"] [data-wg-list-more]`,
  );
  assert.deepEqual(
    await page.$$eval("[data-wg-menu] button", (els) =>
      els.map((e) => e.textContent.trim()),
    ),
    ["Copy Work Group"],
  );
  // A press outside closes the menu.
  await page.mouse.click(900, 700);
  await page.waitForSelector("[data-wg-menu]", { state: "detached" });

  await page.fill(`${WG} [data-wg-create] input`, "  Thesis  ");
  await page.press(`${WG} [data-wg-create] input`, "Enter");
  const created = await eventually(
    () => groupsFile().workGroups.find((g) => g.name === "Thesis"),
    "the new group in work-groups.json",
  );
  assert.equal(groupsFile().activeWorkGroupId, created.id);
  await page.waitForSelector(
    `${WG} [data-list-item-id="${created.id}"].active`,
  );

  await page.fill(`${WG} [data-wg-add-member] input`, ` ${dirs.alpha} `);
  await page.press(`${WG} [data-wg-add-member] input`, "Enter");
  await page.waitForSelector(`${WG} [data-member-path="${dirs.alpha}"]`);
  assert.deepEqual(
    groupsFile().workGroups.find((g) => g.id === created.id).memberPaths,
    [dirs.alpha],
  );

  // Renaming to the same name or to blanks changes nothing; a new name is saved.
  await page.dblclick(`${WG} [data-wg-title]`);
  await page.fill(`${WG} [data-wg-title-rename]`, "   ");
  await page.press(`${WG} [data-wg-title-rename]`, "Enter");
  await page.waitForSelector(`${WG} [data-wg-title] >> text=Thesis`);
  await page.dblclick(`${WG} [data-wg-title]`);
  await page.fill(`${WG} [data-wg-title-rename]`, "Thesis notes");
  await page.press(`${WG} [data-wg-title-rename]`, "Enter");
  await eventually(
    () =>
      groupsFile().workGroups.find((g) => g.id === created.id).name ===
      "Thesis notes",
    "the renamed group",
  );

  await page.click(
    `${WG} [data-list-item-id="${created.id}"] [data-wg-list-more]`,
  );
  await page.click("[data-wg-menu-copy]");
  const copy = await eventually(
    () =>
      groupsFile().workGroups.find((g) => g.id !== created.id && !g.isDefault),
    "the copy in work-groups.json",
  );
  assert.deepEqual(copy.memberPaths, [dirs.alpha]);
  assert.notEqual(copy.name, "Thesis notes");
  await page.waitForSelector(`${WG} [data-list-item-id="${copy.id}"]`);

  // A press without a 6 px move on the active group sends no reorder and switches nothing; a drag onto the
  // first item moves the copy to the top.
  const before = groupsFile().workGroups.map((g) => g.id);
  const box = await page
    .locator(`${WG} [data-list-item-id="${created.id}"]`)
    .boundingBox();
  await page.mouse.move(box.x + 40, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 43, box.y + box.height / 2);
  await page.mouse.up();
  assert.deepEqual(
    groupsFile().workGroups.map((g) => g.id),
    before,
  );
  await dragItem(WG, copy.id, "default-work-group");
  await eventually(
    () => groupsFile().workGroups[0].id === copy.id,
    "the dragged group first in the file",
  );
  await eventually(
    async () => (await listIds(WG))[0] === copy.id,
    "the dragged group first on the page",
  );
  // A click right after a drag is ignored; the landing mark outlasts that window.
  await page.waitForSelector(`${WG} [data-list-item-id].landed`, {
    state: "detached",
  });
  // The drag did not switch to the dragged group.
  assert.equal(groupsFile().activeWorkGroupId, created.id);

  await page.click(
    `${WG} [data-list-item-id="default-work-group"] .qfd-ld__name`,
  );
  await eventually(
    () => groupsFile().activeWorkGroupId === "default-work-group",
    "the switch to the default group",
  );
  await page.waitForSelector(
    `${WG} [data-list-item-id="default-work-group"].active`,
  );
  assert.equal(await page.$(`${WG} [data-wg-promote]`), null);

  // Deleting a group that is not active changes no tabs.
  const tabsBefore = await page.$$eval(
    "[data-tab-group-index]",
    (els) => els.length,
  );
  await page.click(
    `${WG} [data-list-item-id="${copy.id}"] [data-wg-list-more]`,
  );
  await page.click("[data-wg-menu-delete]");
  await confirmDialog();
  await eventually(
    () => !groupsFile().workGroups.some((g) => g.id === copy.id),
    "the deleted group gone from the file",
  );
  assert.equal(
    await page.$$eval("[data-tab-group-index]", (els) => els.length),
    tabsBefore,
  );

  // Back on the group, with keyboard: Enter on its name switches.
  await page.focus(`${WG} [data-list-item-id="${created.id}"] .qfd-ld__name`);
  await page.keyboard.press("Enter");
  await eventually(
    () => groupsFile().activeWorkGroupId === created.id,
    "the switch back by keyboard",
  );
  await page.waitForSelector(`${WG} [data-wg-promote]`);
  await page.screenshot({ path: artifactPath("work-groups.png") });

  await page.click(`${WG} [data-wg-promote]`);
  await confirmDialog();
  await page.waitForSelector(`${PR} [data-projects-detail]`);
  await eventually(
    () =>
      page.evaluate(
        () => location.pathname === "/projects" && location.search === "",
      ),
    "the projects route without its query",
  );
  const index = indexFile();
  const slug = index.activeProject?.slug;
  assert.ok(slug, "the promoted project is active");
  const workspace = path.join(index.projectsRoot, slug);
  assert.ok(fs.statSync(path.join(workspace, "CONTEXT.md")).isFile());
  const project = JSON.parse(
    fs.readFileSync(path.join(workspace, "project.json"), "utf8"),
  );
  assert.equal(project.boundWorkGroupId, created.id);
  const members = (await ipc(page, "projects_workspace_member_list", { slug }))
    .value;
  assert.equal(members.length, 1);
  assert.ok(fs.lstatSync(members[0].junctionPath).isSymbolicLink());
  assert.equal(
    fs.realpathSync(members[0].junctionPath),
    fs.realpathSync(dirs.alpha),
  );
  assert.ok(
    groupsFile().workGroups.some((g) => g.id === created.id),
    "the source group is kept",
  );
  assert.equal(
    (await page.textContent(`${PR} [data-projects-title]`)).trim(),
    project.displayName,
  );
  assert.deepEqual(errors, []);
});

test("projects: create, members, context, bind, sync, rename, copy, reorder and delete", async () => {
  await page.click("#qfd-sidenav >> text=Projects");
  await page.waitForSelector(`${PR} [data-projects-detail]`);
  const promoted = indexFile().activeProject.slug;

  await page.fill(`${PR} [data-projects-create] input`, "");
  await page.press(`${PR} [data-projects-create] input`, "Enter");
  const slug = await eventually(() => {
    const s = indexFile().activeProject?.slug;
    return s && s !== promoted ? s : null;
  }, "the new project active in the index");
  const workspace = path.join(indexFile().projectsRoot, slug);
  assert.equal(
    JSON.parse(fs.readFileSync(path.join(workspace, "project.json"), "utf8"))
      .displayName,
    "Project",
  );
  assert.ok(
    (await ipc(page, "projects_workspace_list")).value.workspaces.some(
      (w) => w.project.slug === slug,
    ),
  );
  await page.waitForSelector(`${PR} [data-list-item-id="${slug}"].active`);

  for (const dir of [dirs.beta, dirs.gamma]) {
    await page.fill(`${PR} [data-projects-add-member] input`, dir);
    await page.press(`${PR} [data-projects-add-member] input`, "Enter");
    await page.waitForSelector(
      `${PR} [data-projects-members] [title="${dir}"]`,
    );
  }
  let members = (await ipc(page, "projects_workspace_member_list", { slug }))
    .value;
  assert.deepEqual(
    members.map((m) => fs.realpathSync(m.junctionPath)).sort(),
    [dirs.beta, dirs.gamma].map((d) => fs.realpathSync(d)).sort(),
  );
  for (const m of members)
    assert.ok(
      fs.lstatSync(m.junctionPath).isSymbolicLink(),
      `${m.junctionPath} is a symbolic link`,
    );
  await eventually(
    async () =>
      (
        await page.textContent(
          `${PR} [data-list-item-id="${slug}"] .qfd-ld__meta`,
        )
      ).includes("2 members"),
    "the summary count",
  );

  // Removing a member removes its link only.
  const gammaMember = members.find(
    (m) => fs.realpathSync(m.junctionPath) === fs.realpathSync(dirs.gamma),
  );
  await page.click(
    `${PR} [data-member-name="${gammaMember.name}"] [data-projects-remove-member]`,
  );
  await eventually(
    () => !fs.existsSync(gammaMember.junctionPath),
    "the removed member link gone",
  );
  assert.ok(fs.existsSync(path.join(dirs.gamma, "gamma.txt")));

  await page.fill(
    `${PR} [data-projects-context]`,
    "# Goals\n\n- finish chapter 2\n",
  );
  await page.click(`${PR} [data-projects-save-context]`);
  await eventually(
    () =>
      fs.readFileSync(path.join(workspace, "CONTEXT.md"), "utf8") ===
      "# Goals\n\n- finish chapter 2\n",
    "CONTEXT.md written",
  );

  // Binding to the promoted group's source, then syncing its members links them into this project.
  const group = groupsFile().workGroups.find((g) => !g.isDefault);
  const options = await page.$$eval(
    `${PR} [data-projects-bind] option`,
    (els) => els.map((e) => e.value),
  );
  assert.deepEqual(options, ["", group.id]);
  await page.selectOption(`${PR} [data-projects-bind]`, group.id);
  await eventually(
    () =>
      JSON.parse(fs.readFileSync(path.join(workspace, "project.json"), "utf8"))
        .boundWorkGroupId === group.id,
    "the binding saved",
  );
  await page.waitForSelector(
    `${PR} [data-projects-binding] >> text=Bound to Work Group`,
  );
  await page.click(`${PR} [data-projects-sync]`);
  await page.waitForSelector(
    `${PR} [data-projects-members] [title="${dirs.alpha}"]`,
  );
  members = (await ipc(page, "projects_workspace_member_list", { slug })).value;
  assert.equal(members.length, 2);

  await page.click(
    `${PR} [data-list-item-id="${slug}"] [data-projects-list-more]`,
  );
  await page.click("[data-projects-menu-rename]");
  await page.fill(`${PR} [data-projects-list-rename]`, "Chapter two");
  await page.press(`${PR} [data-projects-list-rename]`, "Enter");
  await eventually(
    () =>
      JSON.parse(fs.readFileSync(path.join(workspace, "project.json"), "utf8"))
        .displayName === "Chapter two",
    "the renamed project",
  );

  await page.click(`${PR} [data-projects-detail-more]`);
  await page.click("[data-projects-menu-copy]");
  const copySlug = await eventually(() => {
    const s = indexFile().activeProject?.slug;
    return s && s !== slug && s !== promoted ? s : null;
  }, "the copy active in the index");
  const copyDir = path.join(indexFile().projectsRoot, copySlug);
  assert.equal(
    fs.readFileSync(path.join(copyDir, "CONTEXT.md"), "utf8"),
    "# Goals\n\n- finish chapter 2\n",
  );
  const copyMembers = (
    await ipc(page, "projects_workspace_member_list", { slug: copySlug })
  ).value;
  assert.equal(copyMembers.length, 2);
  for (const m of copyMembers)
    assert.ok(fs.lstatSync(m.junctionPath).isSymbolicLink());
  await page.waitForSelector(`${PR} [data-list-item-id="${copySlug}"].active`);
  // The project copied from keeps its count beside the new one that is now shown.
  await quiet(page);
  assert.match(
    await page.textContent(`${PR} [data-list-item-id="${slug}"] .qfd-ld__meta`),
    /^2 members/,
  );

  const ids = await listIds(PR);
  const last = ids[ids.length - 1];
  await dragItem(PR, last, ids[0]);
  await eventually(
    () => indexFile().workspaceOrder[0] === last,
    "the dragged project first in the index",
  );
  await eventually(
    async () => (await listIds(PR))[0] === last,
    "the dragged project first on the page",
  );
  await page.waitForSelector(`${PR} [data-list-item-id].landed`, {
    state: "detached",
  });
  await page.screenshot({ path: artifactPath("projects.png") });

  // Deleting workspaces removes their folders and leaves every member's target intact.
  for (const gone of [copySlug, slug]) {
    await page.click(
      `${PR} [data-list-item-id="${gone}"] [data-projects-list-more]`,
    );
    await page.click("[data-projects-menu-delete]");
    await confirmDialog();
    await eventually(
      () => !fs.existsSync(path.join(indexFile().projectsRoot, gone)),
      `${gone} deleted from disk`,
    );
    await page.waitForSelector(`${PR} [data-list-item-id="${gone}"]`, {
      state: "detached",
    });
  }
  for (const name of ["alpha", "beta", "gamma"])
    assert.equal(
      fs.readFileSync(path.join(dirs[name], `${name}.txt`), "utf8"),
      name,
    );
  assert.ok(!indexFile().workspaceOrder?.includes(slug));
  // The selection moved to a remaining project.
  await page.waitForSelector(`${PR} [data-list-item-id="${promoted}"].active`);
  assert.deepEqual(errors, []);
});

test("projects: a query slug selects that project; an unknown one falls back to the active project", async () => {
  const active = (await ipc(page, "projects_workspace_list")).value
    .workspaces[0].project.slug;
  assert.equal(
    (await ipc(page, "projects_index_set_active", { slug: active })).ok,
    true,
  );
  const other = await ipc(page, "projects_workspace_create", {
    displayName: "Side quest",
    description: null,
    slug: null,
    workGroupId: null,
  });
  const otherSlug = other.value.project.slug;
  await page.goto(
    `${session.origin}/projects?slug=${encodeURIComponent(otherSlug)}`,
  );
  await page.waitForSelector(`${PR} [data-list-item-id="${otherSlug}"].active`);
  await eventually(
    () => page.evaluate(() => location.search === ""),
    "the query dropped",
  );
  await page.goto(`${session.origin}/projects?slug=no-such-project`);
  await page.waitForSelector(`${PR} [data-list-item-id="${active}"].active`);
  assert.deepEqual(errors, []);
});
