#!/usr/bin/env python3
"""The native folder picker of the window, opened from the page and cancelled, twenty times over.

The page's own "Install from folder or zip" button is pressed by a script run in the page (a standard-input
line {"pageScript": ...}); the picker is a real GtkFileChooserNative and is cancelled by a real Escape key
sent through XTest. After each cancel the page falls back to its own path prompt, which is cancelled too.
The program must answer every request, stay alive and write no sanitizer report.

Run inside xvfb-run:  folder_picker_cycles.py --quenfold BIN --screenshot BIN --x11 BIN --artifacts DIR [--cycles N]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_smoke import Running, isolated_env, until, x11  # noqa: E402

PICKER_TITLE = "Choose a feature pack folder or .zip file"


def page(program, script):
    program.process.stdin.write(json.dumps({"pageScript": script}) + "\n")
    program.process.stdin.flush()


def wait_in_page(program, marks, check, mark, seconds):
    """Asks the page, every half second, to report once the check (a script expression) holds; the page
    reports through its own command channel by creating the file `mark` in the folder `marks`, so a page
    that is still being replaced simply reports on a later ask."""
    report = json.dumps({"cmd": "file_ops_create_file", "args": {"parent": marks, "name": mark}})
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        page(program, "if(%s){window.webkit.messageHandlers.qfd.postMessage(%s)}" % (check, json.dumps(report)))
        if until(lambda: os.path.exists(os.path.join(marks, mark)), 0.5):
            return True
    return False


def present(selector):
    return "document.querySelector(%r)" % selector


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quenfold", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--x11", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--cycles", type=int, default=20)
    opts = parser.parse_args()
    os.makedirs(opts.artifacts, exist_ok=True)
    failures = []
    with tempfile.TemporaryDirectory(prefix="qfd-picker-") as root:
        env = isolated_env(root)
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0"
        program = Running(opts.quenfold, env)
        try:
            cycles(program, opts, env, failures)
        finally:
            code = program.stop()
        if code != 0:
            failures.append(f"SIGTERM ended quenfold with {code}")
        reports = [line for line in program.err if "Sanitizer" in line or "panic" in line]
        if reports:
            failures.append("sanitizer or allocator report: " + "".join(reports[:5]))
    for f in failures:
        print("FAIL:", f)
    print("picker cycles failed" if failures else f"{opts.cycles} picker cycles done")
    return 1 if failures else 0


def cycles(program, opts, env, failures):
    marks = os.path.join(env["HOME"], "marks")
    os.makedirs(marks)
    shot = os.path.join(opts.artifacts, "quenfold-picker-booted.png")
    booted = subprocess.run([opts.screenshot, shot, "120"], env=env, capture_output=True, text=True, timeout=180)
    if booted.returncode != 0:
        failures.append("the window did not come up")
        return
    page(program, "location.assign('/extensions/installed')")
    if not wait_in_page(program, marks, present('[data-testid="install-pack"]'), "ready", 120):
        failures.append("the installed-packs section did not show its install button")
        return
    for cycle in range(1, opts.cycles + 1):
        page(program, "document.querySelector('[data-testid=\"install-pack\"]').click()")
        if not until(lambda: x11(opts.x11, "shown", PICKER_TITLE).returncode == 0, 120):
            failures.append(f"cycle {cycle}: the pack chooser did not open")
            return
        if cycle == 1:
            subprocess.run([opts.screenshot, os.path.join(opts.artifacts, "quenfold-picker-open.png"), "10"],
                           env=env, capture_output=True, timeout=60)
        # The dialog may take a moment to accept input once it is mapped: Escape is repeated until it closes.
        closed = False
        for _ in range(20):
            x11(opts.x11, "focus", PICKER_TITLE)
            time.sleep(0.2)
            x11(opts.x11, "key", "Escape")
            if until(lambda: x11(opts.x11, "shown", PICKER_TITLE).returncode != 0, 3):
                closed = True
                break
        if not closed:
            failures.append(f"cycle {cycle}: Escape did not close the pack chooser")
            return
        # A cancelled picker leads to the page's own prompt for a typed path, cancelled by its first button.
        if not wait_in_page(program, marks, present("#qfd-prompt-dialog"), f"prompt-{cycle}", 60):
            failures.append(f"cycle {cycle}: the page did not go on to its path prompt")
            return
        page(program, "document.querySelector('#qfd-prompt-dialog button').click()")
        idle = "!%s&&!%s" % (present("#qfd-prompt-dialog"), present('[data-testid="install-pack"][disabled]'))
        if not wait_in_page(program, marks, idle, f"idle-{cycle}", 60):
            failures.append(f"cycle {cycle}: the page stayed busy after the prompt was cancelled")
            return
        if program.process.poll() is not None:
            failures.append(f"cycle {cycle}: the program ended with {program.process.returncode}")
            return
    alive = program.call("settings_get", {}, 60)
    if not alive or "ok" not in alive:
        failures.append(f"the program no longer answers commands: {alive!r}")


if __name__ == "__main__":
    sys.exit(main())
