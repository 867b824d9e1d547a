#!/usr/bin/env python3
"""One start of a window program, from its exec to its first painted frame, as one process for a timer.

Starts PROGRAM (in a process group of its own), reads its standard output until the line
`[QFD_BASELINE] painted {...}` (which the desktop program prints in its perf-baseline mode and
bench/startup/webview-floor prints too), then kills the group with SIGKILL, so that what each program does
after its first frame (the desktop program's benchmark script, its way out) is not timed. Appends one line
to --out: the milliseconds from just before the exec to the line's arrival, and from the exec to the page's
origin (performance.timeOrigin). With --fresh each start gets a new profile (HOME and the XDG folders in a
new temporary folder, removed afterwards); without it the profile under --profile is used again (the second
start and later). DISPLAY must name a running X server.

  bench/startup/paint_span.py --out spans.txt [--fresh | --profile DIR] -- PROGRAM [ARG ...]

Both sides of a comparison run through this script, so its own start counts equally on both; the spans it
writes are the figures.
"""
import argparse
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MARK = b"[QFD_BASELINE] painted "


def profile_env(root):
    env = dict(os.environ)
    env["HOME"] = root
    for key, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        env[key] = os.path.join(root, sub)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("QFD_PERF_BASELINE", None)
    return env


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--fresh", action="store_true")
    ap.add_argument("--profile")
    ap.add_argument("--cap", type=float, default=60.0)
    ap.add_argument("argv", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    argv = args.argv[1:] if args.argv[:1] == ["--"] else args.argv
    if not argv or (not args.fresh and not args.profile):
        ap.error("give --fresh or --profile, and the program")
    root = tempfile.mkdtemp(prefix="qf-paint-") if args.fresh else args.profile
    os.makedirs(root, exist_ok=True)
    env = profile_env(root)
    t0_wall = time.time()
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    span = origin = None
    buffer = b""
    try:
        while span is None:
            left = t0 + args.cap - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            now = time.monotonic()
            buffer += chunk
            at = buffer.find(MARK)
            if at >= 0 and b"\n" in buffer[at:]:
                line = buffer[at + len(MARK):].split(b"\n", 1)[0]
                span = (now - t0) * 1000
                origin = json.loads(line)["originEpochMs"] - t0_wall * 1000
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
        if args.fresh:
            shutil.rmtree(root, ignore_errors=True)
    with open(args.out, "a") as out:
        out.write(f"{span:.1f} {origin:.1f}\n" if span is not None else "none\n")
    return 0 if span is not None else 1


if __name__ == "__main__":
    sys.exit(main())
