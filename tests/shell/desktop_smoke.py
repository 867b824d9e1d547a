#!/usr/bin/env python3
"""The desktop program under a virtual display.

1. `quenfold --qfd-perf-baseline` opens its window, boots the embedded front end, prints its baseline lines
   on stdout and quits by itself with exit code 0.
2. A normal start shows the booted window (a screenshot of it is kept); while it runs, a second start prints
   the single-instance message and exits 0, and one with --qfd-add-favorite does the hand-off as a second
   instance and exits 0. The window carries its minimum size; the native context menu of a file pops up and
   is dismissed by Escape and by a click elsewhere; a close request from the window manager is left to the
   page, which asks (the window stays). SIGTERM ends it with exit code 0.
3. With the close behaviour "quit", a close request from the window manager ends the program with code 0.

Commands reach the running program on its standard input (QFD_COMMANDS_FROM_STDIN=1), as the page would
send them.

Run inside xvfb-run:  desktop_smoke.py --quenfold BIN --screenshot BIN --x11 BIN --artifacts DIR
"""
import argparse
import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

BASELINE = "[QFD_BASELINE] "
failures = []

# The one cap of every wait here: each waits for a condition (an answer, a window, a popup, a file), and one
# that has not come true within the cap has failed. Set for a machine loaded to twice its cores;
# QFD_E2E_TIMEOUT_SCALE multiplies it, as it does the browser tests'.
CAP = 120 * float(os.environ.get("QFD_E2E_TIMEOUT_SCALE") or 1)
# A child process that must end by itself: the cap plus its own start.
RUN_CAP = CAP + 60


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
    run = subprocess.run([quenfold, "--qfd-perf-baseline"], env=env, capture_output=True, text=True, timeout=RUN_CAP)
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


class Running:
    """quenfold with commands on its standard input and its output read as it comes."""

    def __init__(self, quenfold, env):
        env = dict(env, QFD_COMMANDS_FROM_STDIN="1")
        self.process = subprocess.Popen([quenfold], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.answers = queue.Queue()
        self.out, self.err = [], []
        self.next_id = 0
        threading.Thread(target=self._read, args=(self.process.stdout, self.out, True), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.err, False), daemon=True).start()

    def _read(self, stream, lines, answers):
        for line in stream:
            lines.append(line)
            if answers and line.startswith("{"):
                try:
                    self.answers.put(json.loads(line))
                except ValueError:
                    pass

    def send(self, cmd, args):
        self.next_id += 1
        self.process.stdin.write(json.dumps({"cmd": cmd, "args": args, "id": self.next_id}) + "\n")
        self.process.stdin.flush()
        return self.next_id

    def answer(self, request_id, timeout=CAP):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                got = self.answers.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if got.get("id") == request_id:
                return got
        return None

    def call(self, cmd, args, timeout=CAP):
        return self.answer(self.send(cmd, args), timeout)

    def wait(self, timeout):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return self.process.returncode

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        if self.wait(CAP) is None:
            self.process.kill()
            self.process.wait()
        sys.stdout.write("".join(self.out + self.err))
        return self.process.returncode


def x11(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=CAP)


def until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def read_or_empty(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def grabbed(tool):
    result = x11(tool, "grabbed")
    return result.returncode == 0 and result.stdout.strip() == "1"


def popup_count(tool):
    result = x11(tool, "popups")
    return int(result.stdout.strip() or "0") if result.returncode == 0 else -1


def install_recording_viewer(env, root):
    """A desktop application for plain text that records the files it is opened with."""
    record = os.path.join(root, "opened.txt")
    program = os.path.join(root, "record-open")
    with open(program, "w", encoding="utf-8") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{record}"\n')
    os.chmod(program, 0o755)
    applications = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "qf-recording-viewer.desktop"), "w", encoding="utf-8") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Recording Viewer\nExec={program} %f\n"
                "MimeType=text/plain;\n")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as f:
        f.write("[Default Applications]\ntext/plain=qf-recording-viewer.desktop\n\n"
                "[Added Associations]\ntext/plain=qf-recording-viewer.desktop;\n")
    return record


def context_menu_checks(program, tool, camera, artifacts, root, record):
    target = os.path.join(root, "menu target.txt")
    with open(target, "w", encoding="utf-8") as f:
        f.write("text\n")
    check(popup_count(tool) == 0, "a popup menu is open before the test")
    listed = program.call("shell_get_context_menu", {"path": target})
    names = [item["name"] for item in (listed or {}).get("ok", {}).get("items", [])]
    check(names == ["Open", "Open With"], f"the menu of a text file lists {names!r}")
    for way, dismiss in (("Escape", lambda: x11(tool, "key", "Escape")),
                         ("a click elsewhere", lambda: x11(tool, "click", "1100", "700"))):
        request = program.send("shell_show_context_menu", {"path": target, "x": 200, "y": 150})
        shown = until(lambda: popup_count(tool) == 1, CAP)
        check(shown, f"the context menu did not pop up (before dismissing by {way})")
        if shown and way == "Escape":
            subprocess.run([camera, os.path.join(artifacts, "quenfold-context-menu.png"), str(int(CAP))],
                           capture_output=True, timeout=RUN_CAP)
        # The menu takes its pointer and keyboard grab once it is mapped: keys and clicks before that miss it.
        check(until(lambda: grabbed(tool), CAP), f"the menu took no grab (before dismissing by {way})")
        dismiss()
        got = program.answer(request)
        check(got == {"id": request, "ok": {"success": True, "cancelled": True, "error": None}},
              f"dismissing by {way} answered {got!r}")
        check(until(lambda: popup_count(tool) == 0, CAP), f"the menu stayed open after {way}")
    # Down and Return pick the first item, "Open": the default application gets the file.
    request = program.send("shell_show_context_menu", {"path": target, "x": 200, "y": 150})
    if until(lambda: popup_count(tool) == 1, CAP) and until(lambda: grabbed(tool), CAP):
        x11(tool, "key", "Down")
        x11(tool, "key", "Return")
        if not until(lambda: popup_count(tool) == 0, CAP):
            x11(tool, "key", "Escape")
    got = program.answer(request)
    check(got == {"id": request, "ok": {"success": True, "cancelled": False, "error": None}},
          f"choosing Open answered {got!r}")
    # The viewer's shell creates the record before it writes to it: wait for the text, not the file.
    check(until(lambda: read_or_empty(record) == target + "\n", CAP),
          "the default application was not started with the file")
    missing = os.path.join(root, "no such file")
    got = program.call("shell_show_context_menu", {"path": missing, "x": 1, "y": 1})
    check(got and got.get("ok") == {"success": False, "cancelled": False, "error": f"Path not found: {missing}"},
          f"a missing path answered {got!r}")


def window_run(quenfold, camera, x11_tool, shot, env):
    record = install_recording_viewer(env, root_of(env))
    program = Running(quenfold, env)
    try:
        seen = subprocess.run([camera, shot, str(int(CAP))], env=env, capture_output=True, text=True, timeout=RUN_CAP)
        sys.stdout.write(seen.stdout + seen.stderr)
        check(seen.returncode == 0 and os.path.exists(shot), "no screenshot of the revealed, painted window")
        if seen.returncode == 0:
            # The window is up, so the first instance holds the lock: a plain second start ends at once.
            second = subprocess.run([quenfold], env=env, capture_output=True, text=True, timeout=RUN_CAP)
            check(second.returncode == 0, f"second instance exited with {second.returncode}")
            check(second.stderr == "Quenfold is already running (single-instance); exiting.\n",
                  f"second instance wrote {second.stderr!r}")
            # With a favorite path it runs on as a second instance for the hand-off, then ends by itself.
            handoff = subprocess.run([quenfold, "--qfd-add-favorite", root_of(env)], env=env, capture_output=True,
                                     text=True, timeout=RUN_CAP)
            check(handoff.returncode == 0, f"hand-off instance exited with {handoff.returncode}")
            check(f"QFD favorites shell verb: added ({root_of(env)})" in handoff.stderr,
                  f"hand-off instance wrote {handoff.stderr!r}")
            favorites_file = os.path.join(env["XDG_CONFIG_HOME"], "com.quenfold.app", "favorites.json")
            with open(favorites_file, encoding="utf-8") as f:
                stored = json.load(f)
            check(any(item.get("path") == root_of(env) for item in stored.get("favorites", [])
                      if isinstance(item, dict)), f"the hand-off did not store the favorite: {stored!r}")
            check("system tray" not in handoff.stderr, "a second instance built a tray")

            # A listing answers with text it wrote itself; the standard-input transport passes it on as it is.
            listed = program.call("navigator_list", {"path": root_of(env)})
            names = [e.get("name") for e in (listed or {}).get("ok", {}).get("entries", [])]
            check({"cache", "config", "data", "run"} <= set(names),
                  f"navigator_list over standard input answered {listed!r}")

            size = x11(x11_tool, "min-size", "Quenfold")
            check(size.stdout.split() == ["330", "400"], f"minimum window size {size.stdout!r}")
            context_menu_checks(program, x11_tool, camera, os.path.dirname(shot), root_of(env), record)
            # GTK is handed an event for each menu it pops up, so it has a device and a time for its grab.
            untriggered = [line for line in program.err if "no trigger event for menu popup" in line]
            check(not untriggered, f"the context menu popped up without an event: {untriggered!r}")

            # The default behaviour asks: the page opens its dialog and the window stays.
            x11(x11_tool, "close", "Quenfold")
            check(program.wait(3) is None, "a close request with the behaviour 'ask' ended the program")
            got = program.call("settings_set", {"patch": {"core.closeBehavior": "quit"}})
            check(got and "ok" in got, f"settings_set answered {got!r}")
    finally:
        code = program.stop()
    check(code == 0, f"SIGTERM ended quenfold with {code}")


def close_to_quit_run(quenfold, camera, x11_tool, shot, env):
    program = Running(quenfold, env)
    try:
        seen = subprocess.run([camera, shot, str(int(CAP))], env=env, capture_output=True, text=True, timeout=RUN_CAP)
        sys.stdout.write(seen.stdout + seen.stderr)
        check(seen.returncode == 0, "the window did not come up for the close test")
        if seen.returncode == 0:
            x11(x11_tool, "close", "Quenfold")
            code = program.wait(CAP)
            check(code == 0, f"a close request with the behaviour 'quit' ended with {code}")
    finally:
        program.stop()
    stale = [line for line in "".join(program.err).splitlines() if "no handler with id" in line]
    check(not stale, f"quitting disconnected handlers twice: {stale!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quenfold", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--x11", required=True)
    parser.add_argument("--artifacts", required=True)
    opts = parser.parse_args()
    os.makedirs(opts.artifacts, exist_ok=True)
    shot = os.path.join(opts.artifacts, "quenfold-booted.png")
    if os.path.exists(shot):
        os.remove(shot)
    with tempfile.TemporaryDirectory(prefix="qfd-smoke-") as root:
        env = isolated_env(root)
        perf_baseline_run(opts.quenfold, env)
        window_run(opts.quenfold, opts.screenshot, opts.x11, shot, env)
        close_to_quit_run(opts.quenfold, opts.screenshot, opts.x11, os.path.join(opts.artifacts, "quenfold-closing.png"),
                          env)
    for f in failures:
        print("FAIL:", f)
    print("screenshot:", shot)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
