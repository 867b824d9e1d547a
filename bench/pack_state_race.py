#!/usr/bin/env python3
"""Pack switches from two processes at once: two `qfd-ipc --lines` drivers each switch two packs of their own
(both switches of a round in flight together), the second also uninstalls a fifth pack half-way, while a
reader parses feature-packs/state.json over and over.

    bench/pack_state_race.py [--bin build/bin] [--toggles 100] [--runs 1]

Prints one line per run: switches answered with an error, acknowledged switches not in the file when their
driver looked right after the answer or at the end, sightings of a state file missing or not parseable,
whether the uninstalled pack's entry came back, and whether the next start lists every pack.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kill_rounds import Driver  # noqa: E402


def read_state(path):
    with open(path) as f:
        return json.load(f).get("enabled", {})


def drive(driver, packs, own, uninstall, toggles, tally):
    child = subprocess.Popen([driver.ipc, "--lines"], env=driver.env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def ask(*requests):
        for n, (cmd, args) in enumerate(requests):
            child.stdin.write(json.dumps({"cmd": cmd, "args": args, "id": n}) + "\n")
        child.stdin.flush()
        return [json.loads(child.stdout.readline()) for _ in requests]

    state_file = os.path.join(packs, "state.json")
    for i in range(toggles // 2):
        on = i % 2 == 0
        answers = ask(*(("extension_host_set_pack_enabled", {"id": pack, "enabled": on}) for pack in own))
        tally["errors"] += sum("ok" not in a for a in answers)
        try:
            state = read_state(state_file)
            tally["lost"] += sum(state.get(pack) is not on for pack in own)
        except (OSError, ValueError):
            tally["lost"] += len(own)
        if uninstall and i == toggles // 4:
            tally["errors"] += sum("ok" not in a for a in ask(("extension_host_uninstall_pack", {"id": "u"})))
    child.stdin.close()
    child.wait()
    return on


def run_once(bin_dir, toggles):
    work = tempfile.mkdtemp(prefix="qf-pack-race-")
    try:
        driver = Driver(bin_dir, work)
        packs = os.path.join(driver.config, "feature-packs")
        for pack in ("p0", "p1", "p2", "p3", "u"):
            os.makedirs(os.path.join(packs, pack))
            with open(os.path.join(packs, pack, "pack.json"), "w") as f:
                json.dump({"id": pack, "name": pack, "version": "1.0.0", "apiVersion": "feature-pack.1",
                           "contributions": {}}, f)
        state_file = os.path.join(packs, "state.json")
        with open(state_file, "w") as f:
            json.dump({"enabled": {"u": True}}, f)
        tally = {"errors": 0, "lost": 0, "unreadable": 0}
        running = True

        def reader():
            while running:
                try:
                    read_state(state_file)
                except (OSError, ValueError):
                    tally["unreadable"] += 1

        watcher = threading.Thread(target=reader)
        watcher.start()
        last = {}
        drivers = []
        for own, uninstall in ((("p0", "p2"), False), (("p1", "p3"), True)):
            def body(own=own, uninstall=uninstall):
                on = drive(driver, packs, own, uninstall, toggles, tally)
                last.update({pack: on for pack in own})
            drivers.append(threading.Thread(target=body))
        started = time.monotonic()
        for thread in drivers:
            thread.start()
        for thread in drivers:
            thread.join()
        running = False
        watcher.join()
        try:
            final = read_state(state_file)
            tally["lost"] += sum(final.get(pack) is not on for pack, on in last.items())
            back = "u" in final
        except (OSError, ValueError):
            tally["lost"] += len(last)
            back = None
        listed = len(driver.run("extension_host_list_packs"))
        return tally, back, listed, time.monotonic() - started
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    parser.add_argument("--toggles", type=int, default=100, help="switches per driver")
    parser.add_argument("--runs", type=int, default=1)
    options = parser.parse_args()
    for run in range(options.runs):
        tally, back, listed, seconds = run_once(os.path.abspath(options.bin), options.toggles)
        print(f"run {run + 1}: toggles {options.toggles} per driver, errors {tally['errors']}, acknowledged lost"
              f" {tally['lost']}, state file missing or unparseable {tally['unreadable']} times, uninstalled"
              f" entry back {back}, next start lists {listed} of 4 packs ({seconds:.1f} s)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
