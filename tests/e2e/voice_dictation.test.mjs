// Dictation in chromium over qfd-bridge: a phrase spoken by espeak-ng (converted by sox to 44.1 kHz stereo)
// stands in for the microphone, the palette's microphone button records and stops it, the back end sends
// it to a loopback transcription endpoint that checks the upload byte for byte, and the transcript lands in
// the palette's query.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { artifactPath, ipc, openShell, startSession } from "./harness.mjs";

const BOUNDARY = "qfd-voice-boundary-7f3a1c9d";
let session;
let server;
let fixtureRoot;
const uploads = [];
let fixtureFrames = 0;

// The parts of the upload, checked byte for byte around the WAV file, which must be 16 kHz mono PCM of the
// whole spoken phrase.
function checkUpload(req, body) {
  assert.equal(req.url, "/v1/audio/transcriptions");
  assert.equal(req.headers.authorization, "Bearer sk-e2e");
  assert.equal(
    req.headers["content-type"],
    `multipart/form-data; boundary=${BOUNDARY}`,
  );
  const head = Buffer.from(
    `--${BOUNDARY}\r\nContent-Disposition: form-data; name="model"\r\n\r\nwhisper-1\r\n` +
      `--${BOUNDARY}\r\nContent-Disposition: form-data; name="file"; filename="audio.wav"\r\n` +
      "Content-Type: audio/wav\r\n\r\n",
  );
  const tail = Buffer.from(`\r\n--${BOUNDARY}--\r\n`);
  assert.ok(body.subarray(0, head.length).equals(head), "form head");
  assert.ok(body.subarray(body.length - tail.length).equals(tail), "form tail");
  const wav = body.subarray(head.length, body.length - tail.length);
  assert.equal(wav.toString("latin1", 0, 4), "RIFF");
  assert.equal(wav.readUInt32LE(4), wav.length - 8);
  assert.equal(wav.toString("latin1", 8, 16), "WAVEfmt ");
  assert.deepEqual(
    [
      wav.readUInt16LE(20),
      wav.readUInt16LE(22),
      wav.readUInt32LE(24),
      wav.readUInt32LE(28),
      wav.readUInt16LE(32),
      wav.readUInt16LE(34),
    ],
    [1, 1, 16000, 32000, 2, 16],
  );
  assert.equal(wav.readUInt32LE(40), wav.length - 44);
  // Every frame of the fixture was captured: 44.1 kHz frames taken down to 16 kHz.
  assert.equal(
    (wav.length - 44) / 2,
    Math.floor(fixtureFrames / (44100 / 16000)),
  );
  let peak = 0;
  for (let at = 44; at < wav.length; at += 2)
    peak = Math.max(peak, Math.abs(wav.readInt16LE(at)));
  assert.ok(peak > 1000, `peak ${peak}`);
}

before(async () => {
  fixtureRoot = fs.mkdtempSync(path.join(os.tmpdir(), "qfd-voice-"));
  const spoken = path.join(fixtureRoot, "spoken.wav");
  const fixture = path.join(fixtureRoot, "microphone.wav");
  let r = spawnSync("espeak-ng", ["-w", spoken, "weekly report"], {
    encoding: "utf8",
  });
  assert.equal(r.status, 0, r.stderr);
  r = spawnSync(
    "sox",
    [
      spoken,
      "-r",
      "44100",
      "-c",
      "2",
      "-e",
      "signed-integer",
      "-b",
      "16",
      fixture,
    ],
    { encoding: "utf8" },
  );
  assert.equal(r.status, 0, r.stderr);
  const fed = fs.readFileSync(fixture);
  const data = fed.indexOf("data", 12);
  fixtureFrames = fed.readUInt32LE(data + 4) / 4;
  assert.ok(fixtureFrames > 44100 / 2, `${fixtureFrames} frames`);

  server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      try {
        checkUpload(req, body);
        uploads.push(body.length);
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ text: " weekly report " }));
      } catch (e) {
        uploads.push(String(e));
        res.writeHead(400, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ error: String(e) }));
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  session = await startSession({ env: { QFD_TEST_VOICE_INPUT: fixture } });
});
after(async () => {
  await session?.close();
  server?.close();
  fs.rmSync(fixtureRoot, { recursive: true, force: true });
});

test("a spoken phrase travels from the microphone to the palette's query", async () => {
  const { page, errors } = await openShell(session);
  const base = `http://127.0.0.1:${server.address().port}/v1/`;
  const saved = await ipc(page, "settings_set", {
    patch: {
      "power.sttBaseUrl": base,
      "power.sttModel": "whisper-1",
      "power.sttApiKey": "sk-e2e",
    },
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));

  await page.keyboard.press("Control+Shift+P");
  await page.waitForSelector("#command-panel-input");
  await page.fill("#command-panel-input", "notes");
  const mic = page.locator('[data-testid="palette-voice"]');
  await mic.click();
  await page.waitForSelector(".cmd-voice-btn--recording");
  assert.equal(
    await page.getAttribute("#command-panel-input", "placeholder"),
    "Listening…",
  );
  assert.equal(await mic.getAttribute("aria-pressed"), "true");
  await page.screenshot({ path: artifactPath("voice-palette-recording.png") });

  await mic.click();
  await page
    .waitForFunction(
      () =>
        document.getElementById("command-panel-input")?.value ===
        "notes weekly report",
      null
    )
    .catch(async (e) => {
      const query = await page.inputValue("#command-panel-input");
      const shown = await page.evaluate(() =>
        document.body.innerText.slice(0, 2000),
      );
      throw new Error(
        `${e.message}; query ${JSON.stringify(query)}; uploads ${JSON.stringify(uploads)}; page: ${shown}`,
      );
    });
  await page.waitForSelector(".cmd-voice-btn:not(.cmd-voice-btn--recording)");
  await page.screenshot({
    path: artifactPath("voice-palette-transcribed.png"),
  });
  assert.equal(uploads.length, 1);
  assert.equal(typeof uploads[0], "number", String(uploads[0]));

  // Without a configuration the start is refused with its record and the palette shows the catalog's toast.
  await ipc(page, "settings_set", { patch: { "power.sttApiKey": "" } });
  await mic.click();
  await page.waitForSelector(
    "text=Speech-to-text is not configured yet (Settings → Search → Voice input)"
  );

  // The self-test of the search settings records through the same microphone and shows what was heard.
  await ipc(page, "settings_set", { patch: { "power.sttApiKey": "sk-e2e" } });
  await page.keyboard.press("Escape");
  await page.waitForSelector("#command-panel-input", { state: "detached" });
  await page.click('#qfd-sidenav [data-nav-id="settings"]');
  await page.click('.qfd-settings__nav [data-section="search"]');
  const selftest = page.locator('[data-testid="voice-selftest-button"]');
  await selftest.click();
  await page.waitForSelector(
    '[data-testid="voice-selftest-button"]:has-text("Stop and transcribe")'
  );
  assert.equal(
    (await page.textContent('[data-testid="voice-selftest-status"]')).trim(),
    "Recording… speak now",
  );
  await selftest.click();
  await page.waitForSelector('[data-testid="voice-selftest-result"]');
  assert.match(
    (await page.textContent('[data-testid="voice-selftest-result"]')).trim(),
    /^Recognized:  weekly report  · \d+\.\ds$/,
  );
  await page.locator('[data-testid="voice-selftest"]').scrollIntoViewIfNeeded();
  await page.screenshot({ path: artifactPath("voice-selftest.png") });
  assert.equal(uploads.length, 2);
  assert.deepEqual(errors, []);
});
