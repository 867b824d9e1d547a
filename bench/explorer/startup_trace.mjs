// The page's start-up in chromium over qfd-bridge: the page is loaded again with the home folder as its
// saved tab, and the time from the page's navigation to the first listing shown is measured, with the
// start-up marks, the commands the page sends before the listing, and (with --trace) where the main
// thread's time goes in that window. The desktop window's own start-up benchmark is
// `quenfold --qfd-perf-baseline`; this one is for profiling the page's part with chromium's tools.
//
//   QFD_BRIDGE=build-rel/bin/qfd-bridge QFD_UI_DIR=ui node bench/explorer/startup_trace.mjs [--runs N]
//     [--trace] [--ui-dist DIR] (serves the page from a Vite build in DIR, as list_bench.mjs does)
import fs from "node:fs";
import path from "node:path";
import {
  ipc,
  openShell,
  startSession,
  until,
  waitForLocation,
} from "../../tests/e2e/harness.mjs";

const flag = (name) => process.argv.includes(name);
const value = (name) =>
  flag(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined;
const RUNS = Number(value("--runs") ?? 5);
const TRACE = flag("--trace");
const UI_DIST = value("--ui-dist") ? path.resolve(value("--ui-dist")) : null;
const CONTENT_TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

// Self time of script functions and of trace events on the renderer's main thread, up to the first listing.
function summarise(events, until) {
  const start =
    events.find(
      (e) =>
        e.name === "navigationStart" || e.name === "TracingStartedInBrowser",
    )?.ts ?? events[0]?.ts;
  const nodes = new Map();
  const parent = new Map();
  const selfFn = new Map();
  const totalFn = new Map();
  const key = (f) =>
    `${f.functionName || "(anonymous)"} ${f.url ? f.url.split("/").pop() + ":" + (f.lineNumber + 1) : ""}`;
  let t = 0;
  for (const e of events) {
    if (e.name === "Profile" && e.args?.data?.startTime !== undefined)
      t = e.args.data.startTime;
    if (e.name !== "ProfileChunk") continue;
    const data = e.args.data;
    for (const n of data.cpuProfile?.nodes ?? []) {
      nodes.set(n.id, n);
      if (n.parent !== undefined) parent.set(n.id, n.parent);
    }
    const samples = data.cpuProfile?.samples ?? [];
    const deltas = data.timeDeltas ?? [];
    for (let i = 0; i < samples.length; i++) {
      t += deltas[i] ?? 0;
      const d = deltas[i + 1] ?? 0;
      if (t > until) continue;
      const f = nodes.get(samples[i])?.callFrame;
      if (!f || f.functionName === "(idle)" || f.functionName === "(root)")
        continue;
      selfFn.set(key(f), (selfFn.get(key(f)) ?? 0) + d);
      const seen = new Set();
      for (let id = samples[i]; id !== undefined; id = parent.get(id)) {
        const cf = nodes.get(id)?.callFrame;
        if (!cf || !cf.url || seen.has(key(cf))) continue;
        seen.add(key(cf));
        totalFn.set(key(cf), (totalFn.get(key(cf)) ?? 0) + d);
      }
    }
  }
  // The renderer's main thread: top-level tasks up to the first rows, wall and thread time (what it ran on
  // a core, which the machine's load changes far less).
  const mark = events.find((e) => e.name === "qfd:first-rows");
  if (process.env.QFD_TRACE_DUMP)
    fs.writeFileSync(process.env.QFD_TRACE_DUMP, JSON.stringify(events));
  const pid = mark?.pid;
  const main = events.find(
    (e) =>
      e.pid === pid &&
      e.ph === "M" &&
      e.name === "thread_name" &&
      e.args?.name === "CrRendererMain",
  );
  const nav = events
    .filter(
      (e) => e.pid === pid && e.name === "navigationStart" && e.ts < mark.ts,
    )
    .at(-1);
  let wall = 0;
  let cpu = 0;
  for (const e of events)
    if (
      main &&
      e.pid === pid &&
      e.tid === main.tid &&
      e.ph === "X" &&
      (e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask") &&
      nav &&
      e.ts >= nav.ts &&
      e.ts < mark.ts
    ) {
      wall += e.dur;
      cpu += e.tdur ?? 0;
    }
  console.log(
    `  main thread up to the first rows: busy ${(wall / 1000).toFixed(0)} ms, on a core ${(cpu / 1000).toFixed(0)} ms`,
  );
  if (!process.argv.includes("--functions")) return cpu / 1000;
  const top = (m, n, min) =>
    [...m.entries()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, n)
      .filter(([, us]) => us >= min);
  console.log("  script self time:");
  for (const [k, us] of top(selfFn, 25, 1000))
    console.log(`  ${(us / 1000).toFixed(1).padStart(7)} ms  ${k}`);
  console.log("  script with callees:");
  for (const [k, us] of top(totalFn, 50, 3000))
    console.log(`  ${(us / 1000).toFixed(1).padStart(7)} ms  ${k}`);
  void start;
  return cpu / 1000;
}

const session = await startSession();
try {
  const { page } = await openShell(session);
  if (UI_DIST) {
    await page.route(`${session.origin}/**`, (route) => {
      const url = new URL(route.request().url());
      if (url.pathname.startsWith("/ipc/") || url.pathname === "/events")
        return route.continue();
      const file = path.join(
        UI_DIST,
        route.request().resourceType() === "document"
          ? "index.html"
          : url.pathname,
      );
      if (
        !file.startsWith(UI_DIST) ||
        !fs.existsSync(file) ||
        !fs.statSync(file).isFile()
      )
        return route.continue();
      return route.fulfill({
        status: 200,
        contentType:
          CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream",
        body: fs.readFileSync(file),
      });
    });
  }
  const home = (await ipc(page, "navigator_default_path")).value;
  await until(async () => {
    const doc = (await ipc(page, "work_groups_get")).value;
    const state = doc?.workGroups?.find(
      (g) => g.id === doc.activeWorkGroupId,
    )?.openState;
    return (
      state?.tabGroups?.[state.currentTabGroupIndex]?.[state.currentTabIndex]
        ?.path === home
    );
  }, "the home folder saved as the open tab");
  await page.addInitScript(() => {
    const sent = (window.__qfdStart = { commands: [], firstRows: 0 });
    // The first frame that has rows of the list, checked on every animation frame from the start.
    const look = () => {
      if (
        document.querySelector(
          '[data-tour-id="tour-navigator-list"] .row[data-entry-path]',
        )
      ) {
        sent.firstRows = performance.now();
        performance.mark("qfd:first-rows");
      } else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
    const fetchOrig = window.fetch;
    window.fetch = function (input, init) {
      const url = typeof input === "string" ? input : input.url;
      const m = /\/ipc\/([\w.]+)/.exec(url);
      const at = performance.now();
      const stack = /navigator_list$/.test(m?.[1] ?? "")
        ? new Error().stack
            .split("\n")
            .slice(2, 9)
            .map((l) => l.trim().split(" ")[1])
            .join(" < ")
        : "";
      const answer = fetchOrig.call(this, input, init);
      if (m)
        answer.then(() =>
          sent.commands.push({
            cmd: m[1],
            at,
            back: performance.now(),
            path: JSON.parse(init?.body ?? "{}").path,
            stack,
          }),
        );
      return answer;
    };
  });
  const cdp = TRACE ? await page.context().newCDPSession(page) : null;
  const shown = [];
  const starts = [];
  const cpus = [];
  for (let run = 0; run < RUNS; run++) {
    const traced = [];
    if (cdp) {
      cdp.removeAllListeners("Tracing.dataCollected");
      cdp.on("Tracing.dataCollected", (m) => traced.push(...m.value));
      await cdp.send("Tracing.start", {
        transferMode: "ReportEvents",
        traceConfig: {
          includedCategories: [
            "toplevel",
            "devtools.timeline",
            "blink.user_timing",
            "v8.execute",
            "disabled-by-default-v8.cpu_profiler",
            "loading",
          ],
        },
      });
    }
    await page.reload();
    await waitForLocation(page, home);
    // The first listing: the list's rows of the home folder are in the page (the harness's folder holds the
    // configuration folders, so it is never empty).
    await page.waitForFunction(() => window.__qfdStart.firstRows > 0);
    const ms = await page.evaluate(() => window.__qfdStart.firstRows);
    const fromStart = await page.evaluate(
      () =>
        window.__qfdStart.firstRows -
        (performance.getEntriesByName("bootstrap:start")[0]?.startTime ?? NaN),
    );
    await page.waitForTimeout(1500);
    const facts = await page.evaluate(() => ({
      marks: performance
        .getEntriesByType("mark")
        .map((m) => `${m.name} ${m.startTime.toFixed(0)}`),
      commands: window.__qfdStart.commands,
      nav: (({
        fetchStart,
        responseStart,
        responseEnd,
        domInteractive,
        domContentLoadedEventEnd,
      }) => ({
        fetchStart,
        responseStart,
        responseEnd,
        domInteractive,
        domContentLoadedEventEnd,
      }))(performance.getEntriesByType("navigation")[0] ?? {}),
      scripts: performance
        .getEntriesByType("resource")
        .filter((r) => /\.(js|css)$/.test(r.name))
        .map(
          (r) =>
            `${r.name.split("/").pop()} ${r.startTime.toFixed(0)}→${r.responseEnd.toFixed(0)}`,
        ),
    }));
    shown.push(ms);
    starts.push(fromStart);
    console.log(
      `run ${run + 1}: first rows ${ms.toFixed(0)} ms after the navigation, ${fromStart.toFixed(0)} ms after the page's start`,
    );
    console.log(`  marks: ${facts.marks.join(", ")}`);
    if (process.argv.includes("--documents"))
      console.log(
        `  document: ${Object.entries(facts.nav)
          .map(([k, v]) => `${k} ${Number(v).toFixed(0)}`)
          .join(", ")}; ${facts.scripts.join(", ")}`,
      );
    const lists = facts.commands.filter((c) => c.cmd === "navigator_list");
    console.log(
      `  navigator_list: ${lists.map((c) => `${c.path} at ${c.at.toFixed(0)}→${c.back.toFixed(0)}${process.argv.includes("--stacks") ? ` (${c.stack})` : ""}`).join(", ")}`,
    );
    console.log(
      `  commands before the listing: ${facts.commands.filter((c) => c.at < ms).length}, after (within 1.5 s): ${facts.commands
        .filter((c) => c.at >= ms)
        .map((c) => c.cmd)
        .join(" ")}`,
    );
    if (cdp) {
      const complete = new Promise((resolve) =>
        cdp.once("Tracing.tracingComplete", resolve),
      );
      await cdp.send("Tracing.end");
      await complete;
      const nav =
        traced.find(
          (e) =>
            e.name === "navigationStart" && e.args?.data?.isLoadingMainFrame,
        ) ?? traced.find((e) => e.name === "navigationStart");
      cpus.push(summarise(traced, (nav?.ts ?? 0) + ms * 1000));
    }
  }
  const median = (xs) =>
    [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(
    `median of ${RUNS}: first rows ${median(shown).toFixed(0)} ms after the navigation (${shown.map((x) => x.toFixed(0)).join(", ")}), ${median(starts).toFixed(0)} ms after the page's start (${starts.map((x) => x.toFixed(0)).join(", ")})${cpus.length ? `; main thread on a core ${median(cpus).toFixed(0)} ms (${cpus.map((x) => x.toFixed(0)).join(", ")})` : ""}`,
  );
} finally {
  await session.close();
}
