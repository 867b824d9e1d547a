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
4. Started by autostart with "start hidden" on a desktop with no tray host (no session bus), the window shows
   all the same; hidden later, a second start brings it back.
5. With a tray host (a stand-in watcher on a private session bus), the tray icon is on the bus: its tooltip is
   the title, a left click (Activate) shows the hidden window, a close with the behaviour "tray" hides it, a
   second start shows it again, and the menu's Quit ends the program.

Commands reach the running program on its standard input (QFD_COMMANDS_FROM_STDIN=1), as the page would
send them.

Run inside xvfb-run:  desktop_smoke.py --quenfold BIN --screenshot BIN --x11 BIN --fake-bus-service BIN --artifacts DIR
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

    def __init__(self, quenfold, env, args=()):
        env = dict(env, QFD_COMMANDS_FROM_STDIN="1")
        self.process = subprocess.Popen([quenfold, *args], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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

    def send_page_script(self, script):
        self.next_id += 1
        self.process.stdin.write(json.dumps({"pageScript": script, "id": self.next_id}) + "\n")
        self.process.stdin.flush()
        return self.answer(self.next_id)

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

            # An icon asked for on a worker is looked up on the window's thread, the one GTK runs on.
            icon = program.call("shell_icon_get", {"path": root_of(env), "size": 32, "preferThumbnail": False})
            check(str(((icon or {}).get("ok") or {}).get("dataUrl")).startswith("data:image/png;base64,"),
                  f"shell_icon_get answered {icon!r}")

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


HIDE_PAGE_SCRIPT = "window.webkit.messageHandlers.qfdShell.postMessage(JSON.stringify({op: 'window.hide', args: {}}))"


# Once the page handles close requests itself it saves a setting, which the test then reads back: a close
# before that would end the program (a page that cannot answer never keeps the window open).
CLOSE_READY_PAGE_SCRIPT = ("if (typeof window.__qfdCloseRequested === 'function') window.webkit.messageHandlers.qfd"
                           ".postMessage(JSON.stringify({cmd: 'settings_set', args: {patch: {'core.showHidden': true}}}))")


def page_handles_close(program):
    def ready():
        program.send_page_script(CLOSE_READY_PAGE_SCRIPT)
        got = program.call("settings_get", {})
        return bool(got) and (got.get("ok") or {}).get("values", {}).get("core.showHidden") is True
    return until(ready, CAP)


def write_settings(env, values):
    folder = os.path.join(env["XDG_CONFIG_HOME"], "com.quenfold.app")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as f:
        json.dump({"version": 21, "values": values}, f)


def shown(tool):
    return x11(tool, "shown", "Quenfold").returncode == 0


def second_start_raises(quenfold, x11_tool, env, what):
    check(until(lambda: not shown(x11_tool), CAP), f"the window did not hide ({what})")
    second = subprocess.run([quenfold], env=env, capture_output=True, text=True, timeout=RUN_CAP)
    check(second.returncode == 0, f"second start exited with {second.returncode} ({what})")
    check(second.stderr == "Quenfold is already running (single-instance); exiting.\n",
          f"second start wrote {second.stderr!r} ({what})")
    check(until(lambda: shown(x11_tool), CAP), f"a second start did not bring the hidden window back ({what})")


def open_tab_paths(program):
    """The paths of the tabs the page has saved."""
    got = program.call("work_groups_get", {})
    paths = []
    for group in ((got or {}).get("ok") or {}).get("workGroups", []):
        for tabs in (group.get("openState") or {}).get("tabGroups", []):
            paths += [tab.get("path") for tab in tabs]
    return paths


def hidden_start_without_tray_run(quenfold, camera, x11_tool, artifacts, env):
    """No tray host: a hidden autostart shows its window, since nothing could bring it back."""
    env = dict(env)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # no session bus at all, so no tray host
    write_settings(env, {"core.launchAtStartup": True, "core.launchAtStartupHidden": True})
    # Folders on the command line open in tabs: this start's, and a later start's in the running window.
    first_folder = os.path.join(root_of(env), "opened first")
    later_folder = os.path.join(root_of(env), "opened later")
    for folder in (first_folder, later_folder):
        os.makedirs(folder, exist_ok=True)
    program = Running(quenfold, env, ["--qfd-autostart", first_folder])
    try:
        shot = os.path.join(artifacts, "quenfold-hidden-start-no-tray.png")
        seen = subprocess.run([camera, shot, str(int(CAP))], env=env, capture_output=True, text=True, timeout=RUN_CAP)
        check(seen.returncode == 0, "a hidden autostart without a tray host did not show the window")
        if seen.returncode == 0:
            check("system tray setup failed: no tray host" in "".join(program.err),
                  "the program did not say why it has no tray")
            program.send_page_script(HIDE_PAGE_SCRIPT)
            second_start_raises(quenfold, x11_tool, env, "no tray")
            check(until(lambda: first_folder in open_tab_paths(program), CAP),
                  f"the folder on the command line did not open in a tab: {open_tab_paths(program)!r}")
            later = subprocess.run([quenfold, os.path.basename(later_folder)], cwd=root_of(env), env=env,
                                   capture_output=True, text=True, timeout=RUN_CAP)
            check(later.returncode == 0 and "already running" in later.stderr, f"a start with a folder: {later!r}")
            check(until(lambda: later_folder in open_tab_paths(program), CAP),
                  f"a later start's folder did not open in the running window: {open_tab_paths(program)!r}")
            subprocess.run([camera, os.path.join(artifacts, "quenfold-raised-by-second-start.png"), str(int(CAP))],
                           env=env, capture_output=True, timeout=RUN_CAP)
    finally:
        code = program.stop()
    check(code == 0, f"SIGTERM ended the tray-less program with {code}")


def gdbus(env, *args):
    return subprocess.run(["gdbus", "call", "--session", *args], env=env, capture_output=True, text=True,
                          timeout=CAP)


def tray_host_run(quenfold, camera, x11_tool, fake_bus_service, artifacts, env, root):
    """A tray host on a private session bus: the icon's left click, tooltip and menu, as the host calls them."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                            "--address=unix:path=" + os.path.join(root, "tray-bus")], stdout=subprocess.PIPE, text=True)
    watcher = None
    program = None
    try:
        address = bus.stdout.readline().strip()
        env = dict(env, DBUS_SESSION_BUS_ADDRESS=address)
        record = os.path.join(root, "watcher-calls.txt")
        watcher = subprocess.Popen([fake_bus_service, record, "org.kde.StatusNotifierWatcher"], env=env,
                                   stdout=subprocess.PIPE, text=True)
        check(watcher.stdout.readline().strip() == "ready", "the stand-in tray host did not start")
        write_settings(env, {"core.launchAtStartup": True, "core.launchAtStartupHidden": True,
                             "core.closeBehavior": "tray", "core.language": "de"})
        program = Running(quenfold, env, ["--qfd-autostart"])
        prefix = "RegisterStatusNotifierItem "
        items = []

        def registered():
            items[:] = [l[len(prefix):] for l in read_or_empty(record).splitlines() if l.startswith(prefix)]
            return bool(items)
        check(until(registered, CAP), "the tray icon was not registered with the tray host")
        if not items:
            return
        item, item_path = items[0].split(" ", 1)
        got = program.call("qfd_startup_should_reveal", {})
        check(got and got.get("ok") is False, f"with a tray icon a hidden autostart answered {got!r}")
        check(not shown(x11_tool), "the hidden autostart showed its window")

        tooltip = gdbus(env, "--dest", item, "--object-path", item_path, "--method",
                        "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip")
        check(tooltip.returncode == 0 and "'Quenfold \u2013 v" in tooltip.stdout, f"the tooltip is {tooltip!r}")
        activated = gdbus(env, "--dest", item, "--object-path", item_path, "--method",
                          "org.kde.StatusNotifierItem.Activate", "0", "0")
        check(activated.returncode == 0, f"Activate answered {activated!r}")
        check(until(lambda: shown(x11_tool), CAP), "a left click on the tray icon did not show the window")

        # The close behaviour "tray" hides the window; a second start brings it back.
        check(page_handles_close(program), "the page never took over close requests")
        x11(x11_tool, "close", "Quenfold")
        second_start_raises(quenfold, x11_tool, env, "tray")
        subprocess.run([camera, os.path.join(artifacts, "quenfold-tray-raised.png"), str(int(CAP))], env=env,
                       capture_output=True, timeout=RUN_CAP)

        # The host finds the menu through the item's Menu property.
        menu = gdbus(env, "--dest", item, "--object-path", item_path, "--method",
                     "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu")
        menu_path = menu.stdout.split("'")[1] if menu.returncode == 0 and "'" in menu.stdout else "/MenuBar"
        # The menu speaks the interface language once the page has handed over its words.
        def layout():
            got = gdbus(env, "--dest", item, "--object-path", menu_path, "--method",
                        "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []")
            return got.stdout if got.returncode == 0 else got.stderr
        check(until(lambda: "Fenster öffnen" in layout() and "Beenden" in layout(), CAP),
              f"the tray menu is not in German: {layout()!r}")
        quit_item = gdbus(env, "--dest", item, "--object-path", menu_path, "--method", "com.canonical.dbusmenu.Event",
                          "6", "'clicked'", "<0>", "uint32 0")
        check(quit_item.returncode == 0, f"the menu's Quit answered {quit_item!r}")
        code = program.wait(CAP)
        check(code == 0, f"the tray menu's Quit ended the program with {code}")
    finally:
        if program:
            program.stop()
        for process in (watcher, bus):
            if process and process.poll() is None:
                process.terminate()
                process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quenfold", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--x11", required=True)
    parser.add_argument("--fake-bus-service", required=True)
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
    with tempfile.TemporaryDirectory(prefix="qfd-smoke-") as root:
        hidden_start_without_tray_run(opts.quenfold, opts.screenshot, opts.x11, opts.artifacts, isolated_env(root))
    with tempfile.TemporaryDirectory(prefix="qfd-smoke-") as root:
        tray_host_run(opts.quenfold, opts.screenshot, opts.x11, opts.fake_bus_service, opts.artifacts,
                      isolated_env(root), root)
    for f in failures:
        print("FAIL:", f)
    print("screenshot:", shot)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
