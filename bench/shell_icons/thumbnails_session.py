#!/usr/bin/env python3
"""Cached thumbnails through the command as the page calls it: `shell_icon_get_many` over qfd-bridge, in
batches of eight paths (the most the page puts in one thumbnail request), 96 px, preferThumbnail, answers
uncompressed on loopback over one kept-alive connection, each answer read whole and checked.

The freedesktop thumbnail cache is filled first (one pass of a first session, not timed); then each round
starts a new session (qfd-bridge) and times two passes over the 100 pictures: the first of the session
(the thumbnails come from the cache on disk, the program's own icon cache is empty) and the same pictures
again (its icon cache holds them). Figures: medians of the rounds, per picture.

  python3 bench/shell_icons/thumbnails_session.py --bridge build-bench/bin/qfd-bridge [--rounds 7]
"""
import argparse
import http.client
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

BATCH = 8
SIZE = 96


def png(width, height, shade):
    row = b"\x00" + bytes((shade, (shade * 3) % 256, (shade * 7) % 256, 255)) * width
    raw = zlib.compress(row * height, 6)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def make_pictures(folder, count=100):
    """`count` PNG pictures of 640 x 480 px in a new folder, each of its own colour; their paths."""
    os.makedirs(folder)
    pictures = []
    for i in range(count):
        path = os.path.join(folder, f"p{i:03d}.png")
        with open(path, "wb") as f:
            f.write(png(640, 480, i))
        pictures.append(path)
    return pictures


def start_bridge(bridge, env):
    proc = subprocess.Popen([bridge], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        m = re.match(r"QFD_BRIDGE_URL http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+)", line)
        if m:
            return proc, int(m.group(1)), m.group(2)
        if not line and proc.poll() is not None:
            break
    proc.kill()
    raise SystemExit("qfd-bridge printed no address")


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def one_pass(port, token, pictures):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    start = time.perf_counter()
    served = 0
    for i in range(0, len(pictures), BATCH):
        body = json.dumps({"paths": pictures[i:i + BATCH], "size": SIZE, "preferThumbnail": True})
        conn.request("POST", "/ipc/shell_icon_get_many", body,
                     {"Content-Type": "application/json", "Authorization": f"Bearer {token}"})
        answer = json.loads(conn.getresponse().read())
        results = answer.get("value") if isinstance(answer, dict) and answer.get("ok") is True else None
        if results is None:
            raise SystemExit(f"the command failed: {str(answer)[:200]}")
        served += sum(1 for r in results if (r.get("dataUrl") or "").startswith("data:image/png"))
    elapsed = time.perf_counter() - start
    conn.close()
    if served != len(pictures):
        raise SystemExit(f"only {served} of {len(pictures)} pictures came back as PNG")
    return elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bridge", required=True)
    ap.add_argument("--rounds", type=int, default=7)
    args = ap.parse_args()
    root = tempfile.mkdtemp(prefix="qf-thumbs-")
    try:
        env = dict(os.environ)
        env["HOME"] = root
        for key, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
            env[key] = os.path.join(root, sub)
            os.makedirs(env[key], mode=0o700, exist_ok=True)
        pictures = make_pictures(os.path.join(root, "pictures"))
        proc, port, token = start_bridge(os.path.abspath(args.bridge), env)
        try:
            generated = one_pass(port, token, pictures)
        finally:
            stop(proc)
        first, again = [], []
        for _ in range(args.rounds):
            proc, port, token = start_bridge(os.path.abspath(args.bridge), env)
            try:
                first.append(one_pass(port, token, pictures))
                again.append(one_pass(port, token, pictures))
            finally:
                stop(proc)
        n = len(pictures)
        print(f"thumbnails made and stored (first session, not a goal): {generated * 1000:.0f} ms, "
              f"{generated * 1000 / n:.2f} ms a picture")
        for name, runs in (("from the thumbnail cache, first pass of a session", first),
                           ("the same pictures again in that session", again)):
            m = statistics.median(runs)
            print(f"{name}: median {m * 1000:.1f} ms for {n} ({m * 1000 / n:.3f} ms a picture); "
                  f"runs {', '.join(f'{r * 1000:.0f}' for r in runs)} ms")
        try:
            print("load average %.1f %.1f %.1f" % os.getloadavg())
        except OSError:
            pass
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
