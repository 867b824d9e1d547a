#!/usr/bin/env python3
"""Kill rounds: runs a write through qfd-ipc many times, kills it with SIGKILL at a random point of its
progress (picked by a file count, never by a timer), then starts again and counts what the start lists as
whole although it is half done, and which working names are left.

    bench/kill_rounds.py [--bin build/bin] [--rounds 300] [--files 2000] [pack-uninstall pack-install
                          skill-deploy workspace-create pack-switch]

Slow (a few minutes per hundred rounds under the sanitizer build), so it is not part of CTest. Prints one
line per scenario: rounds, runs killed before they ended, half-done objects listed as whole, working names
left after the next start.
"""

import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

WORKING_PREFIXES = (".qfd-staging-",)


def count_files(folder):
    total = 0
    for _, _, files in os.walk(folder):
        total += len(files)
    return total


def dot_names(folder):
    try:
        return sorted(n for n in os.listdir(folder) if n.startswith("."))
    except FileNotFoundError:
        return []


class Driver:
    def __init__(self, bin_dir, home):
        self.ipc = os.path.join(bin_dir, "qfd-ipc")
        self.env = dict(os.environ)
        # Leak checks at exit are no part of this measure, and their tracer can fail on a loaded machine.
        self.env["ASAN_OPTIONS"] = (self.env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        for key, sub in (("HOME", ""), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
            path = os.path.join(home, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[key] = path
        self.config = os.path.join(home, "config", "com.quenfold.app")

    def run(self, name, args=None):
        out = subprocess.run([self.ipc, name, json.dumps(args or {})], env=self.env, capture_output=True,
                             text=True, timeout=300)
        if out.returncode != 0:
            raise RuntimeError(f"{name}: {out.stderr.strip()}")
        return json.loads(out.stdout)

    def kill_when(self, name, args, moment):
        child = subprocess.Popen([self.ipc, name, json.dumps(args)], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 300
        while child.poll() is None:
            if moment() or time.monotonic() > deadline:
                child.send_signal(signal.SIGKILL)
                child.wait()
                return True
        return False


def pack_rounds(driver, rounds, files, uninstall, work):
    packs = os.path.join(driver.config, "feature-packs")
    archive = os.path.join(work, "big.zip")
    if not os.path.exists(archive):
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("big/pack.json", json.dumps({"id": "big.pack", "name": "Big", "version": "1.0.0",
                                                    "apiVersion": "feature-pack.1",
                                                    "permissions": ["uiCommands"], "contributions": {}}))
            for i in range(files):
                z.writestr(f"big/part{i % 20}/f{i}.txt", "x" * 256)
    killed = half = left = 0
    for _ in range(rounds):
        if uninstall or random.random() < 0.5:
            listed = driver.run("extension_host_list_packs")
            if not any(p["id"] == "big.pack" and p["state"] != "crashed" for p in listed):
                shutil.rmtree(os.path.join(packs, "big.pack"), ignore_errors=True)
                installed = driver.run("extension_host_install_pack", {"sourcePath": archive})
                if not installed["success"]:
                    raise RuntimeError(installed["error"])
            driver.run("extension_host_set_pack_enabled", {"id": "big.pack", "enabled": True})
        else:
            shutil.rmtree(packs, ignore_errors=True)
        before = count_files(packs)
        step = random.randint(1, files)
        if uninstall:
            killed += driver.kill_when("extension_host_uninstall_pack", {"id": "big.pack"},
                                       lambda: count_files(packs) + step <= before)
        else:
            killed += driver.kill_when("extension_host_install_pack", {"sourcePath": archive},
                                       lambda: count_files(packs) >= before + step)
        listed = driver.run("extension_host_list_packs")
        for pack in listed:
            if pack["state"] == "crashed" or count_files(pack["installPath"]) != files + 1:
                half += 1
        if not listed and os.path.exists(os.path.join(packs, "big.pack")):
            half += 1
        left += len(dot_names(packs))
    return killed, half, left


def skill_rounds(driver, rounds, files, _uninstall, _work):
    skill = os.path.join(driver.config, ".agents", "skills", "big")
    if not os.path.exists(skill):
        for i in range(files):
            folder = os.path.join(skill, f"part{i % 20}")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, f"f{i}.md"), "w") as f:
                f.write("x" * 256)
        with open(os.path.join(skill, "SKILL.md"), "w") as f:
            f.write("# big")
        driver.run("ai_agent_targets_set_enabled", {"id": "cursor", "enabled": True})
        driver.run("ai_skill_deploy_mode_set", {"mode": "copy"})
    agent = os.path.join(driver.env["HOME"], ".cursor", "skills")
    deployed = os.path.join(agent, "big")
    os.makedirs(agent, exist_ok=True)
    killed = half = left = 0
    for _ in range(rounds):
        kind = random.choice(("fresh", "over", "undeploy"))
        if kind == "fresh":
            shutil.rmtree(deployed, ignore_errors=True)
        else:
            driver.run("ai_skills_deploy", {"skillName": "big"})
        before = count_files(agent)
        step = random.randint(1, files)
        if kind == "undeploy":
            killed += driver.kill_when("ai_skills_undeploy", {"skillName": "big"},
                                       lambda: count_files(agent) + step <= before)
        else:
            killed += driver.kill_when("ai_skills_deploy", {"skillName": "big"},
                                       lambda: count_files(agent) >= before + step)
        driver.run("ai_skills_library_get")
        if os.path.exists(deployed) and (not os.path.isfile(os.path.join(deployed, "_qfd_deploy.json"))
                                         or count_files(deployed) != files + 2):
            half += 1
        left += len(dot_names(agent))
        again = driver.run("ai_skills_deploy", {"skillName": "big"})
        if any(s.startswith("cursor") for s in again["skipped"]):
            half += 1
    return killed, half, left


def workspace_rounds(driver, rounds, _files, _uninstall, _work):
    root = driver.run("projects_index_get")["projectsRoot"]
    os.makedirs(root, exist_ok=True)
    killed = half = left = 0
    for n in range(rounds):
        before = set(os.listdir(root))
        need = random.randint(0, 3)

        def moment():
            return any(name not in before and count_files(os.path.join(root, name)) >= need
                       for name in os.listdir(root))

        killed += driver.kill_when("projects_workspace_create", {"displayName": f"W{n}"}, moment)
        listed = driver.run("projects_workspace_list")["workspaces"]
        folders = set()
        for workspace in listed:
            folders.add(os.path.basename(workspace["path"]))
            if not all(os.path.exists(os.path.join(workspace["path"], part))
                       for part in ("project.json", "CONTEXT.md", "tasks.json", "members")):
                half += 1
        for name in set(os.listdir(root)) - folders:
            if name.startswith(WORKING_PREFIXES):
                left += 1
            else:
                half += 1  # a folder that holds a slug without being a workspace
    return killed, half, left


def switch_rounds(driver, rounds, _files, _uninstall, _work):
    """Enables and disables of a pack that declares a service, killed as soon as the state file shows the
    switch, as soon as the pack's record has come or gone, or at the first of the two; a half-done pair is
    a pack whose record is there although it is not enabled, or missing although it is, after the next
    start."""
    packs = os.path.join(driver.config, "feature-packs")
    record = os.path.join(driver.config, "managed-dependencies", "svc.pack.json")
    state_file = os.path.join(packs, "state.json")
    os.makedirs(os.path.join(packs, "svc"), exist_ok=True)
    with open(os.path.join(packs, "svc", "pack.json"), "w") as f:
        json.dump({"id": "svc.pack", "name": "Service", "version": "1.0.0", "apiVersion": "feature-pack.1",
                   "permissions": ["spawnSidecar"],
                   "contributions": {"sidecars": [{"id": "s", "command": "run", "args": []}]}}, f)

    def file_says(on):
        try:
            with open(state_file) as f:
                return json.load(f).get("enabled", {}).get("svc.pack") is on
        except (OSError, ValueError):
            return False

    killed = half = 0
    enabled = False
    for _ in range(rounds):
        on = not enabled
        kind = random.choice(("state", "record", "first"))
        if kind == "state":
            moment = lambda: file_says(on)
        elif kind == "record":
            moment = lambda: os.path.exists(record) == on
        else:
            moment = lambda: file_says(on) or os.path.exists(record) == on
        killed += driver.kill_when("extension_host_set_pack_enabled", {"id": "svc.pack", "enabled": on}, moment)
        listed = driver.run("extension_host_list_packs")
        enabled = any(p["id"] == "svc.pack" and p["state"] == "enabled" for p in listed)
        if os.path.exists(record) != enabled or file_says(True) != enabled:
            half += 1
    return killed, half, len(dot_names(packs))


SCENARIOS = {
    "pack-uninstall": (pack_rounds, True),
    "pack-install": (pack_rounds, False),
    "skill-deploy": (skill_rounds, False),
    "workspace-create": (workspace_rounds, False),
    "pack-switch": (switch_rounds, False),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=39)
    parser.add_argument("scenarios", nargs="*", default=list(SCENARIOS))
    options = parser.parse_args()
    random.seed(options.seed)
    for name in options.scenarios:
        rounds_of, uninstall = SCENARIOS[name]
        work = tempfile.mkdtemp(prefix="qf-kill-rounds-")
        try:
            driver = Driver(os.path.abspath(options.bin), work)
            started = time.monotonic()
            killed, half, left = rounds_of(driver, options.rounds, options.files, uninstall, work)
            print(f"{name}: rounds {options.rounds}, killed midway {killed}, half-done listed as whole {half},"
                  f" working names left {left} ({time.monotonic() - started:.0f} s)", flush=True)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
