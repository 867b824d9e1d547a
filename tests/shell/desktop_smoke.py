#!/usr/bin/env python3
"""The desktop program under a virtual display.

1. `quenfold --qfd-perf-baseline` opens its window, boots the embedded front end, prints its baseline lines
   on stdout and quits by itself with exit code 0.
2. A normal start shows the booted window (a screenshot of it is kept); while it runs, a second start prints
   the single-instance message and exits 0, and one with --qfd-add-favorite does the hand-off as a second
   instance and exits 0; SIGTERM ends the first one with exit code 0.

Run inside xvfb-run:  desktop_smoke.py --quenfold BIN --screenshot BIN --artifacts DIR
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile

BASELINE = "[QFD_BASELINE] "
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def isolated_env(root):
    env = dict(os.environ)
    env["HOME"] = root
    for key, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        env[key] = os.path.join(root, sub)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    env.pop("QFD_PERF_BASELINE", None)
    env["ASAN_OPTIONS"] = "detect_leaks=0"  # GTK and WebKit keep their caches until the process ends
    env["NO_AT_BRIDGE"] = "1"
    return env


def perf_baseline_run(quenfold, env):
    run = subprocess.run([quenfold, "--qfd-perf-baseline"], env=env, capture_output=True, text=True, timeout=180)
    sys.stdout.write(run.stdout + run.stderr)
    lines = run.stdout.splitlines()
    check(run.returncode == 0, f"perf-baseline run exited with {run.returncode}")
    check(all(l.startswith(BASELINE) for l in lines), "stdout carries more than baseline lines")
    baseline = [l[len(BASELINE):] for l in lines if l.startswith(BASELINE)]
    check(baseline[:1] == ["perf-baseline launch mode enabled"], "the launch-mode line is missing")
    s1 = [b for b in baseline if b.startswith("s1 ")]
    check(len(s1) == 1, "no s1 line")
    if s1:
        marks = json.loads(s1[0][3:])
        for label in ("bootstrap:start", "bootstrap:mounted"):
            check(label in marks, f"mark {label} missing from s1")
    check(any(b.startswith("s5 ") for b in baseline), "no s5 line")
    check(any(b.startswith("spans [") for b in baseline), "no spans line")
    check(baseline[-1:] == ["done"], "the last baseline line is not done")


def root_of(env):
    return env["HOME"]


def window_run(quenfold, camera, shot, env):
    program = subprocess.Popen([quenfold], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        seen = subprocess.run([camera, shot, "120"], env=env, capture_output=True, text=True, timeout=180)
        sys.stdout.write(seen.stdout + seen.stderr)
        check(seen.returncode == 0 and os.path.exists(shot), "no screenshot of the revealed, painted window")
        if seen.returncode == 0:
            # The window is up, so the first instance holds the lock: a plain second start ends at once.
            second = subprocess.run([quenfold], env=env, capture_output=True, text=True, timeout=60)
            check(second.returncode == 0, f"second instance exited with {second.returncode}")
            check(second.stderr == "Quenfold is already running (single-instance); exiting.\n",
                  f"second instance wrote {second.stderr!r}")
            # With a favorite path it runs on as a second instance for the hand-off, then ends by itself.
            handoff = subprocess.run([quenfold, "--qfd-add-favorite", root_of(env)], env=env, capture_output=True,
                                     text=True, timeout=120)
            check(handoff.returncode == 0, f"hand-off instance exited with {handoff.returncode}")
            check(f"QFD favorites shell verb: added ({root_of(env)})" in handoff.stderr,
                  f"hand-off instance wrote {handoff.stderr!r}")
            favorites_file = os.path.join(env["XDG_CONFIG_HOME"], "com.quenfold.app", "favorites.json")
            with open(favorites_file, encoding="utf-8") as f:
                stored = json.load(f)
            check(any(item.get("path") == root_of(env) for item in stored.get("favorites", [])
                      if isinstance(item, dict)), f"the hand-off did not store the favorite: {stored!r}")
            check("system tray" not in handoff.stderr, "a second instance built a tray")
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            out, err = program.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            program.kill()
            out, err = program.communicate()
    sys.stdout.write(out + err)
    check(program.returncode == 0, f"SIGTERM ended quenfold with {program.returncode}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quenfold", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--artifacts", required=True)
    opts = parser.parse_args()
    os.makedirs(opts.artifacts, exist_ok=True)
    shot = os.path.join(opts.artifacts, "quenfold-booted.png")
    if os.path.exists(shot):
        os.remove(shot)
    with tempfile.TemporaryDirectory(prefix="qfd-smoke-") as root:
        env = isolated_env(root)
        perf_baseline_run(opts.quenfold, env)
        window_run(opts.quenfold, opts.screenshot, shot, env)
    for f in failures:
        print("FAIL:", f)
    print("screenshot:", shot)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
