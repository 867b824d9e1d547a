#!/usr/bin/env python3
"""A gateway tool call through qfd-ipc --lines against tools/call in an open MCP session.

Starts the tool-runtime pack's own gateway (node, <pack>/sidecar/gateway.mjs) on a free loopback port, in
a fresh profile where the pack is installed and enabled and the tool runtime's base URL points at it.
Then, in alternating blocks:
  ours    tool_runtime_list_tools as request lines to one `qfd-ipc --lines` process, each timed from the
          line written to its answer read (the first call opens the session and is shown apart)
  direct  tools/call of list_tools in an MCP session held open by this script (http.client over one
          kept-alive connection, initialize and notifications/initialized done once before)
and prints the medians and their ratio.

Usage: bench/tool_runtime/compare_call.py [--qfd-ipc build-bench/bin/qfd-ipc]
           [--pack build/packs/zolt.tool-runtime] [--calls 200] [--blocks 5]
"""
import argparse
import http.client
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchlib  # noqa: E402

TOKEN = "bench-token"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ipc(qfd_ipc, env, name, args):
    proc = subprocess.run([qfd_ipc, name, json.dumps(args)], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if proc.returncode != 0:
        sys.exit(f"{name} failed: {proc.stderr.decode(errors='replace')}")


class Direct:
    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port)
        self.session = None
        self.next_id = 1
        self.request("initialize", {"protocolVersion": "2025-03-26", "capabilities": {},
                                    "clientInfo": {"name": "bench", "version": "1"}})
        self.post({"jsonrpc": "2.0", "method": "notifications/initialized", "params": {}})

    def post(self, message):
        headers = {"Authorization": f"Bearer {TOKEN}", "Content-Type": "application/json",
                   "Accept": "application/json, text/event-stream"}
        if self.session:
            headers["mcp-session-id"] = self.session
            headers["mcp-protocol-version"] = "2025-03-26"
        self.conn.request("POST", "/mcp/", body=json.dumps(message), headers=headers)
        reply = self.conn.getresponse()
        body = reply.read()
        if reply.status >= 400:
            sys.exit(f"gateway answered {reply.status}: {body!r}")
        self.session = reply.getheader("mcp-session-id") or self.session
        return body

    def request(self, method, params):
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params}
        self.next_id += 1
        return self.post(message)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qfd-ipc", default="build-bench/bin/qfd-ipc")
    ap.add_argument("--pack", default="build/packs/zolt.tool-runtime")
    ap.add_argument("--calls", type=int, default=200)
    ap.add_argument("--blocks", type=int, default=5)
    args = ap.parse_args()
    pack = os.path.abspath(args.pack)

    with tempfile.TemporaryDirectory(prefix="qf-bench-tools-") as work:
        env = benchlib.private_env(work)
        env["ZOLT_HTTP_TOKEN"] = TOKEN
        port = free_port()
        ipc(args.qfd_ipc, env, "extension_host_install_pack", {"sourcePath": pack})
        ipc(args.qfd_ipc, env, "extension_host_set_pack_enabled", {"id": "zolt.tool-runtime", "enabled": True})
        ipc(args.qfd_ipc, env, "tool_runtime_set_config",
            {"config": {"baseUrl": f"http://127.0.0.1:{port}", "preferAttach": True, "autoStartSidecar": False}})
        gateway = subprocess.Popen(["node", os.path.join(pack, "sidecar", "gateway.mjs")],
                                   env=dict(env, ZOLT_HTTP_PORT=str(port)), stdout=subprocess.PIPE)
        try:
            line = gateway.stdout.readline().decode()
            if "listening" not in line:
                sys.exit(f"the gateway did not start: {line}")
            lines = subprocess.Popen([args.qfd_ipc, "--lines"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            call_id = 0

            def ours():
                nonlocal call_id
                call_id += 1
                start = time.perf_counter()
                lines.stdin.write((json.dumps({"cmd": "tool_runtime_list_tools", "args": {},
                                               "id": call_id}) + "\n").encode())
                lines.stdin.flush()
                answer = json.loads(lines.stdout.readline())
                took = time.perf_counter() - start
                if "ok" not in answer:
                    sys.exit(f"tool_runtime_list_tools failed: {answer}")
                return took

            first = ours()
            direct = Direct(port)
            ours_t, direct_t = [], []
            for block in range(args.blocks):
                order = [("ours", ours, ours_t), ("direct", lambda: timed_direct(direct), direct_t)]
                for _, run, into in (order if block % 2 == 0 else order[::-1]):
                    for _ in range(args.calls):
                        into.append(run())
            lines.stdin.close()
            lines.wait()
            mo, md = statistics.median(ours_t), statistics.median(direct_t)
            print(f"first call (opens the session): {first * 1000:.2f} ms")
            print(f"tool_runtime_list_tools over --lines: median {mo * 1000:.3f} ms "
                  f"(p10 {statistics.quantiles(ours_t, n=10)[0] * 1000:.3f}, "
                  f"p90 {statistics.quantiles(ours_t, n=10)[-1] * 1000:.3f})")
            print(f"tools/call in an open session:      median {md * 1000:.3f} ms "
                  f"(p10 {statistics.quantiles(direct_t, n=10)[0] * 1000:.3f}, "
                  f"p90 {statistics.quantiles(direct_t, n=10)[-1] * 1000:.3f})")
            print(f"ratio {mo / md:.2f}x over {len(ours_t)} calls each")
        finally:
            gateway.terminate()
            gateway.wait()


def timed_direct(direct):
    start = time.perf_counter()
    direct.request("tools/call", {"name": "list_tools", "arguments": {}})
    return time.perf_counter() - start


if __name__ == "__main__":
    main()
