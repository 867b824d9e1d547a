#!/usr/bin/env python3
"""provider_list on an rclone local remote against rclone lsjson on the same 10,000-file folder.

  cold   provider_list of zolt://rclone/<remote> through qfd-ipc (a fresh process each round, so nothing
         is cached: the process start, the rclone run and the JSON answer), against
         rclone lsjson --max-depth 1 <remote>: with the same network bounds
  cached a second provider_list of zolt://rclone within its cache lifetime, in one qfd-ipc --lines
         session: the round trip of the request line and its answer

Usage: bench/providers/compare_rclone.py [--qfd-ipc build-bench/bin/qfd-ipc] [--runs 7] [--files 10000]
Prints the median of each side and the ratio, and the median of the rounds' own ratios, in wall time and
in CPU time (user + system of the process and everything it waited for, so provider_list's figure
includes its rclone run).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchlib  # noqa: E402

BOUNDS = ["--contimeout", "8s", "--timeout", "15s", "--retries", "1", "--low-level-retries", "1"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qfd-ipc", default="build-bench/bin/qfd-ipc")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--files", type=int, default=10000)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="qf-bench-rclone-") as work:
        folder = os.path.join(work, "many")
        os.makedirs(folder)
        for i in range(args.files):
            with open(os.path.join(folder, f"file_{i:05d}.txt"), "wb") as f:
                if i % 7 == 0:
                    f.write(b"x" * (i % 1000))
        config = os.path.join(work, "rclone.conf")
        with open(config, "w") as f:
            f.write(f"[disk]\ntype = local\n\n[bench]\ntype = alias\nremote = disk:{folder}\n")
        env = benchlib.private_env(work)
        env["RCLONE_CONFIG"] = config
        env["ZOLT_GATEWAY_URL"] = "http://127.0.0.1:1"  # no gateway: the registry's rclone backend answers
        env["ASAN_OPTIONS"] = "detect_leaks=0"

        rclone_argv = ["rclone", "lsjson", "--max-depth", "1", *BOUNDS, "bench:"]
        ipc_argv = [args.qfd_ipc, "provider_list", json.dumps({"uri": "zolt://rclone/bench"})]
        _, out, _ = benchlib.timed(ipc_argv, env)
        rows = len(json.loads(out)["entries"])
        if rows != args.files:
            sys.exit(f"provider_list gave {rows} rows, expected {args.files}")
        rclone_times, ipc_times, rclone_cpu, ipc_cpu = [], [], [], []
        for i in range(args.runs):
            # Alternate the order so neither side always runs on a warmer cache.
            pair = [(rclone_argv, rclone_times, rclone_cpu), (ipc_argv, ipc_times, ipc_cpu)]
            for argv, into, cpu_into in (pair if i % 2 == 0 else pair[::-1]):
                took, _, cpu = benchlib.timed(argv, env)
                into.append(took)
                cpu_into.append(cpu)

        session = subprocess.Popen([args.qfd_ipc, "--lines"], env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True, bufsize=1)
        request = json.dumps({"cmd": "provider_list", "args": {"uri": "zolt://rclone"}}) + "\n"
        cached = []
        for i in range(args.runs + 1):
            start = time.perf_counter()
            session.stdin.write(request)
            session.stdin.flush()
            answer = session.stdout.readline()
            took = time.perf_counter() - start
            if '"ok"' not in answer:
                sys.exit(f"provider_list zolt://rclone failed: {answer}")
            if i:
                cached.append(took)  # the first one fills the cache
        session.stdin.close()
        session.wait()

        r, q = statistics.median(rclone_times), statistics.median(ipc_times)
        print(f"rclone lsjson of {args.files} files: {r * 1000:.1f} ms (median of {args.runs})")
        print(f"provider_list of the same folder:  {q * 1000:.1f} ms  ratio {q / r:.2f}")
        rc, qc = statistics.median(rclone_cpu), statistics.median(ipc_cpu)
        print(f"CPU time: rclone lsjson {rc * 1000:.0f} ms, provider_list {qc * 1000:.0f} ms  ratio {qc / rc:.2f}")
        # Each round's two runs against each other: steadier than the ratio of the medians when the machine's
        # speed drifts during the rounds.
        print(f"round by round: {statistics.median(a / b for a, b in zip(ipc_times, rclone_times)):.2f}x wall, "
              f"{statistics.median(a / b for a, b in zip(ipc_cpu, rclone_cpu)):.2f}x CPU")
        print(f"cached provider_list zolt://rclone: {statistics.median(cached) * 1000:.2f} ms round trip")


if __name__ == "__main__":
    main()
