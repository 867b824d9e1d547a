#!/usr/bin/env python3
"""What the AI coding tools themselves see after ai_mcp_deploy and ai_mcp_undeploy.

The tools' command-line programs come from the npm registry into a cache folder outside the repository
($QF_TEST_CLI_CACHE, else $XDG_CACHE_HOME/quenfold-test-clis, else ~/.cache/quenfold-test-clis) and are reused
between runs. Only their `mcp list` subcommands run, with a sandbox HOME; the deployed server is the MCP
reference server from the same cache, started by node, so their health checks reach a real server and no
model is ever called. Exit code 77 (skipped) when the registry cannot be reached.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
PACKAGES = ["@anthropic-ai/claude-code", "opencode-ai", "@modelcontextprotocol/server-everything"]


def cache_folder():
    if os.environ.get("QF_TEST_CLI_CACHE"):
        return os.environ["QF_TEST_CLI_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "quenfold-test-clis")


def install(cache):
    bins = os.path.join(cache, "node_modules", ".bin")
    server = os.path.join(cache, "node_modules", "@modelcontextprotocol", "server-everything", "dist", "index.js")
    wanted = [os.path.join(bins, "claude"), os.path.join(bins, "opencode"), server]
    if all(os.path.exists(p) for p in wanted):
        return bins, server
    os.makedirs(cache, exist_ok=True)
    if not os.path.exists(os.path.join(cache, "package.json")):
        with open(os.path.join(cache, "package.json"), "w") as f:
            f.write('{"private": true}\n')
    try:
        done = subprocess.run(["npm", "install", "--no-audit", "--no-fund", *PACKAGES], cwd=cache,
                              capture_output=True, text=True, timeout=900)
    except (OSError, subprocess.TimeoutExpired) as e:
        print(f"SKIP: the npm registry cannot be reached to install the AI tools' CLIs: {e}")
        sys.exit(SKIP)
    if done.returncode != 0 or not all(os.path.exists(p) for p in wanted):
        print("SKIP: the npm registry cannot be reached to install the AI tools' CLIs:\n" + done.stderr[-2000:])
        sys.exit(SKIP)
    return bins, server


class Sandbox:
    def __init__(self, root, qfd_ipc):
        self.root = root
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            # Apart from HOME/.config, so that where OpenCode reads its file is seen to be what is shown.
            "XDG_CONFIG_HOME": os.path.join(root, "xdg-config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(root, "run"),
            "LANG": "C.UTF-8",
            # The tools must not look for updates or send anything; nothing here asks a model.
            "DISABLE_AUTOUPDATER": "1",
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
            "DISABLE_TELEMETRY": "1",
            "OPENCODE_DISABLE_AUTOUPDATE": "1",
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0"),
        }
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.qfd_ipc = qfd_ipc

    def ipc(self, name, args):
        done = subprocess.run([self.qfd_ipc, name, json.dumps(args)], env=self.env, capture_output=True,
                              text=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(f"{name} failed: {done.stdout}{done.stderr}")
        return json.loads(done.stdout)

    def tool(self, program, cwd):
        done = subprocess.run([program, "mcp", "list"], env=self.env, cwd=cwd, capture_output=True, text=True,
                              timeout=300, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qfd-ipc", required=True)
    options = parser.parse_args()
    if not shutil.which("npm") or not shutil.which("node"):
        print("SKIP: npm and node are needed to install the AI tools' CLIs")
        return SKIP
    bins, server = install(cache_folder())
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAIL: " + message)

    with tempfile.TemporaryDirectory(prefix="qf-agent-clis-") as root:
        box = Sandbox(root, options.qfd_ipc)
        # The user's own files, with a server and a member of their own each, in CRLF for one of them.
        claude_file = os.path.join(box.home, ".claude.json")
        with open(claude_file, "w", newline="") as f:
            f.write('{\r\n  "numStartups": 3,\r\n  "mcpServers": {}\r\n}\r\n')
        opencode_file = os.path.join(box.env["XDG_CONFIG_HOME"], "opencode", "opencode.json")
        os.makedirs(os.path.dirname(opencode_file))
        with open(opencode_file, "w") as f:
            json.dump({"$schema": "https://opencode.ai/config.json",
                       "mcp": {"theirs": {"type": "local", "command": ["node", server], "enabled": False}}},
                      f, indent=2)
        project = os.path.join(root, "project")
        os.makedirs(project)
        subprocess.run(["git", "init", "-q", project], check=True)

        for agent in ("claude-code", "opencode"):
            targets = box.ipc("ai_agent_targets_set_enabled", {"id": agent, "enabled": True})["agentTargets"]
        # The agents view shows each file where it is used: OpenCode's is in $XDG_CONFIG_HOME, not ~/.config.
        used = {t["id"]: t["usedPaths"].get("globalMcpPath") for t in targets}
        check(used["opencode"] == opencode_file, f"OpenCode's file is shown as {used['opencode']}")
        check(used["claude-code"] == claude_file, f"Claude Code's file is shown as {used['claude-code']}")
        definition = {"command": "node", "args": [server], "env": {"QF_TEST": "1"}}
        box.ipc("ai_mcp_catalog_upsert", {"id": "everything", "displayName": "Everything",
                                          "serverJson": json.dumps(definition)})
        deployed = box.ipc("ai_mcp_deploy", {"entryId": "everything"})
        check(deployed["skipped"] == [], f"deploy skipped {deployed['skipped']}")
        check(sorted(deployed["written"]) == sorted([claude_file, opencode_file]),
              f"deploy wrote {deployed['written']}")
        with open(claude_file, newline="") as f:
            claude_text = f.read()
        check("\n" not in claude_text.replace("\r\n", ""), "the CRLF file came back with LF lines")
        check(json.loads(claude_text)["numStartups"] == 3, "the user's own member changed")
        # Undeploying gives the file back byte for byte (before the tools had a chance to write to it).
        box.ipc("ai_mcp_undeploy", {"entryId": "everything"})
        with open(claude_file, newline="") as f:
            check(f.read() == '{\r\n  "numStartups": 3,\r\n  "mcpServers": {}\r\n}\r\n',
                  "undeploy did not give Claude Code's file back as it was")
        box.ipc("ai_mcp_deploy", {"entryId": "everything"})

        # Claude Code checks servers' health only in a folder it trusts: the home folder here.
        where = {"claude": box.home, "opencode": project}
        for name, program in (("Claude Code", "claude"), ("OpenCode", "opencode")):
            rc, said = box.tool(os.path.join(bins, program), where[program])
            print(f"--- {program} mcp list (exit {rc})\n{said}")
            check(rc == 0, f"{name}: mcp list exited {rc}")
            check("qfd__everything" in said, f"{name} does not list the deployed server")
            check("connected" in said.lower(), f"{name} did not reach the deployed server")
        rc, said = box.tool(os.path.join(bins, "opencode"), project)
        check("theirs" in said, "OpenCode lost the user's own server")
        check(not os.path.exists(os.path.join(box.home, ".config", "opencode", "opencode.json")),
              "a second OpenCode file was written under ~/.config")

        harvested = box.ipc("ai_harvest_mcp_scan", {"agentId": "opencode"})
        check([c["id"] for c in harvested["candidates"]] == ["theirs"],
              f"harvest from OpenCode found {harvested['candidates']}")
        if harvested["candidates"]:
            check(json.loads(harvested["candidates"][0]["serverJson"]) == {"command": "node", "args": [server]},
                  f"harvest read {harvested['candidates'][0]['serverJson']}")

        box.ipc("ai_mcp_undeploy", {"entryId": "everything"})
        for name, program in (("Claude Code", "claude"), ("OpenCode", "opencode")):
            rc, said = box.tool(os.path.join(bins, program), where[program])
            check("qfd__everything" not in said, f"{name} still lists the undeployed server")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("Claude Code and OpenCode list what was deployed to them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
