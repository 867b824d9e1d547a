#!/usr/bin/env python3
"""The desktop window's start as a person sees it: from the exec of quenfold to its first rows painted.

One Xvfb is started for all runs (the display is there before the program, as on a desktop). Each round
makes a fresh profile, starts `quenfold --qfd-perf-baseline` on it (the fresh start) and then once more on
the same profile (the second start). The clock (CLOCK_MONOTONIC) is read just before the fork and exec;
the page, once its window is shown with the first listing and two frames later, prints a `painted` line,
whose arrival on the pipe is the end of the span (so the report's own way to the program counts too). The
line also carries the page's origin and the moment of the paint on the wall clock, which split the span into
the time before the page's navigation (process, GTK, the web view's processes) and the page's own part. The program is pinned to the given cores from before its exec on.

  python3 bench/startup/window_start.py --quenfold build-run/bin/quenfold [--runs 7] [--cpus 2-5]
      [--session-bus] [--env NAME=VALUE ...] [--strace DIR]
"""
import argparse
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BASELINE = "[QFD_BASELINE] "


def parse_cpus(text):
    cpus = set()
    for part in text.split(","):
        a, _, b = part.partition("-")
        cpus.update(range(int(a), int(b or a) + 1))
    return cpus


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    if not display:
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + display


def profile_env(root, display, extra):
    env = dict(os.environ)
    env["HOME"] = root
    for key, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        env[key] = os.path.join(root, sub)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    env["DISPLAY"] = display
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("QFD_PERF_BASELINE", None)
    env.update(extra)
    return env


def one_start(argv, env, cpus, end_at_s1=False, cap=120.0):
    """Returns (ms to the painted line, ms from exec to the page's origin, the page's marks) or raises."""
    t0_wall = time.time()
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            preexec_fn=lambda: os.sched_setaffinity(0, cpus))
    painted = None
    origin = None
    page_clock = float("nan")
    marks = None
    buffer = b""
    deadline = t0 + cap
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no painted line within the cap")
            ready, _, _ = select.select([proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            now = time.monotonic()
            if not chunk:
                break
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                text = line.decode("utf-8", "replace")
                if not text.startswith(BASELINE):
                    continue
                body = text[len(BASELINE):]
                if body.startswith("painted {") and painted is None:
                    painted = (now - t0) * 1000
                    stamp = json.loads(body[len("painted "):])
                    origin = stamp["originEpochMs"] - t0_wall * 1000
                    page_clock = stamp["epochMs"] - t0_wall * 1000
                elif body.startswith("painted "):
                    raise RuntimeError(body)
                elif body.startswith("s1 "):
                    marks = json.loads(body[3:])
                    if end_at_s1 and painted is None:
                        painted = (now - t0) * 1000
                        origin = float("nan")
                elif body == "done":
                    pass
        proc.wait(timeout=cap)
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    if painted is None:
        raise RuntimeError(f"the program ended ({proc.returncode}) without a painted line")
    return painted, origin, marks or {}, page_clock


def summary(name, runs):
    painted = [r[0] for r in runs]
    before = [r[1] for r in runs]
    page = [r[2].get("first_rows_painted", float("nan")) for r in runs]
    clock = [r[3] for r in runs]
    return (f"| {name} | {len(runs)} | {statistics.median(painted):.0f} ms | {min(painted):.0f}–{max(painted):.0f} | "
            f"{statistics.median(clock):.0f} ms | {statistics.median(before):.0f} ms | {statistics.median(page):.0f} ms |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quenfold", required=True)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--cpus", default="2-5")
    ap.add_argument("--session-bus", action="store_true",
                    help="give each start a session bus of its own (dbus-run-session; the bus's start counts in "
                         "the span), as a desktop session has one")
    ap.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program's environment")
    ap.add_argument("--end-at-marks", action="store_true",
                    help="end at the arrival of the marks' line (first listing ready, before the reveal), for a "
                         "build whose page prints no painted line")
    ap.add_argument("--strace", help="folder for an `strace -f -tt` of each start (slows it down)")
    args = ap.parse_args()
    cpus = parse_cpus(args.cpus)
    extra = dict(item.split("=", 1) for item in args.env)
    quenfold = os.path.abspath(args.quenfold)
    os.sched_setaffinity(0, cpus)  # the Xvfb and this driver share the program's cores, as on a desktop
    xvfb, display = start_xvfb()
    results = {"fresh": [], "second": []}
    try:
        for n in range(args.runs):
            root = tempfile.mkdtemp(prefix="qf-start-")
            try:
                for kind in ("fresh", "second"):
                    env = profile_env(root, display, extra)
                    argv = [quenfold, "--qfd-perf-baseline"]
                    if args.strace:
                        os.makedirs(args.strace, exist_ok=True)
                        argv = ["strace", "-f", "-tt", "-o", os.path.join(args.strace, f"{kind}-{n}.txt")] + argv
                    if args.session_bus:
                        argv = ["dbus-run-session", "--"] + argv
                    painted, before, marks, page_clock = one_start(argv, env, cpus, args.end_at_marks)
                    results[kind].append((painted, before, marks, page_clock))
                    print(f"round {n + 1} {kind}: painted {painted:.0f} ms after exec (by the page's clock "
                          f"{page_clock:.0f} ms); page origin at {before:.0f} ms; "
                          f"page's marks: first_listing_ready {marks.get('first_listing_ready', '-')}, "
                          f"reveal:shown {marks.get('reveal:shown', '-')}, first_rows_painted {marks.get('first_rows_painted', '-')}",
                          flush=True)
            finally:
                shutil.rmtree(root, ignore_errors=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
    try:
        load = os.getloadavg()
        print(f"load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}, cores {args.cpus}")
    except OSError:
        pass
    print("| start | runs | exec to first rows painted, median | range (ms) | the same by the page's clock, median "
          "| exec to the page's origin, median | page's own part, median |")
    print("|---|---|---|---|---|---|---|")
    for kind in ("fresh", "second"):
        if results[kind]:
            print(summary("fresh profile" if kind == "fresh" else "second start", results[kind]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
