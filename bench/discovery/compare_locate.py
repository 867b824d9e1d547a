#!/usr/bin/env python3
"""discovery_search through qfd-ipc against plocate on the same locate database.

A tree of --files files (100 folders) with one file named "needle-only.txt" is indexed with
`updatedb -U tree -o db` (as tests/e2e/discovery_view.test.mjs does); qfd-ipc finds the database through
LOCATE_PATH. Two queries: "needle-only" (one hit) and "file_" (every file but the needle). The peer is the
plocate run discovery_search makes itself (case-insensitive, base names, NUL-separated, the database
named), its output read through a pipe. Each round runs both sides in switching order; the medians of the
wall time and of the CPU time (user + system of the process and its children) are printed, and the number
of shared libraries qfd-ipc starts (LD_DEBUG=files; plocate is set-group-id, so the loader ignores it there).

With --floor build-bench/bin/locate-floor, a third side runs in the same rounds: a program that only runs
the same plocate and reads its answer through a pipe (bench/discovery/locate_floor.c), the least any
program that searches through plocate as a child costs.

With --session, a fourth side runs in the same rounds: the same discovery_search as a request line to one
`qfd-ipc --lines` process started before the rounds, timed from writing the line to reading its answer, as
the window's running back end serves a search (the program's start is then not part of each search).

Usage: bench/discovery/compare_locate.py [--qfd-ipc build-bench/bin/qfd-ipc] [--runs 9] [--files 139000]
           [--floor build-bench/bin/locate-floor] [--session]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchlib  # noqa: E402


def libraries(argv, env):
    env = dict(env, LD_DEBUG="files")
    proc = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return len(set(re.findall(r"calling init: (\S+)", proc.stderr.decode(errors="replace"))))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qfd-ipc", default="build-bench/bin/qfd-ipc")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--files", type=int, default=139000)
    ap.add_argument("--floor", help="locate-floor, timed in the same rounds")
    ap.add_argument("--session", action="store_true", help="also time the search in one --lines session")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="qf-bench-locate-") as work:
        tree = os.path.join(work, "tree")
        for i in range(args.files):
            folder = os.path.join(tree, f"dir_{i % 100:03d}")
            if i < 100:
                os.makedirs(folder)
            open(os.path.join(folder, f"file_{i:06d}.txt"), "wb").close()
        open(os.path.join(tree, "dir_000", "needle-only.txt"), "wb").close()
        db = os.path.join(work, "db")
        subprocess.run(["updatedb", "-U", tree, "-o", db, "--prunepaths", "", "--prunenames", "",
                        "--prunefs", "", "-l", "no"], check=True)
        env = benchlib.private_env(work)
        env["LOCATE_PATH"] = db
        peer_env = {k: v for k, v in env.items() if k != "LOCATE_PATH"}

        # The program's part without the plocate run: discovery_status reads the same settings and checks
        # the same database, then answers.
        status_argv = [args.qfd_ipc, "discovery_status", "{}"]
        benchlib.timed(status_argv, env, ok=(0, 1))
        status_t = [benchlib.timed(status_argv, env, ok=(0, 1))[0] for _ in range(args.runs)]
        print(f"discovery_status (the start without plocate): {statistics.median(status_t) * 1000:.1f} ms")
        session = None
        if args.session:
            session = subprocess.Popen([args.qfd_ipc, "--lines"], env=env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        request_id = 0

        def in_session(query):
            nonlocal request_id
            request_id += 1
            start = time.perf_counter()
            session.stdin.write((json.dumps({"cmd": "discovery_search", "args": {"query": query},
                                             "id": request_id}) + "\n").encode())
            session.stdin.flush()
            while True:  # events share the channel; the answer carries the request's id
                answer = json.loads(session.stdout.readline())
                if answer.get("id") == request_id:
                    break
            took = time.perf_counter() - start
            if "ok" not in answer:
                sys.exit(f"discovery_search in the session failed: {answer}")
            return took, answer["ok"]

        for query, hits in (("needle-only", 1), ("file_", args.files)):
            ipc_argv = [args.qfd_ipc, "discovery_search", json.dumps({"query": query})]
            peer_argv = ["plocate", "-i", "-0", "-b", "-d", db, "--", query]
            _, out, _ = benchlib.timed(ipc_argv, env, ok=(0, 1))
            answer = json.loads(out)
            if answer["totalCount"] != hits or answer["engine"] != "spotlight":
                sys.exit(f"discovery_search answered {answer['totalCount']} hits by {answer['engine']}")
            ipc_t, peer_t, ipc_c, peer_c, floor_t, floor_c, session_t = [], [], [], [], [], [], []
            if session:
                _, answered = in_session(query)  # the session's first search, not counted
                if answered["totalCount"] != hits:
                    sys.exit(f"discovery_search in the session answered {answered['totalCount']} hits")
            for i in range(args.runs):
                pair = [(ipc_argv, env, ipc_t, ipc_c), (peer_argv, peer_env, peer_t, peer_c)]
                if args.floor:
                    pair.append(([args.floor] + peer_argv, peer_env, floor_t, floor_c))
                if session:
                    pair.append((None, None, session_t, None))
                for argv, e, into, cpu_into in (pair if i % 2 == 0 else pair[::-1]):
                    if argv is None:
                        into.append(in_session(query)[0])
                        continue
                    took, _, cpu = benchlib.timed(argv, e, ok=(0, 1))
                    into.append(took)
                    cpu_into.append(cpu)
            mi, mp = statistics.median(ipc_t), statistics.median(peer_t)
            ci, cp = statistics.median(ipc_c), statistics.median(peer_c)
            print(f"{query!r} ({hits} hits): discovery_search {mi * 1000:.1f} ms (CPU {ci * 1000:.1f}), "
                  f"plocate {mp * 1000:.1f} ms (CPU {cp * 1000:.1f}): {mi / mp:.2f}x wall, {ci / cp:.2f}x CPU; "
                  f"shared libraries loaded by qfd-ipc: {libraries(ipc_argv, env)}")
            print(f"   runs discovery_search {[round(t * 1000, 1) for t in ipc_t]}")
            print(f"   runs plocate          {[round(t * 1000, 1) for t in peer_t]}")
            if args.floor:
                mf, cf = statistics.median(floor_t), statistics.median(floor_c)
                print(f"   locate-floor {mf * 1000:.1f} ms (CPU {cf * 1000:.1f}): {mf / mp:.2f}x plocate wall, "
                      f"{cf / cp:.2f}x CPU; discovery_search is {mi / mf:.2f}x the floor")
            if session:
                ms = statistics.median(session_t)
                # Each round's session search against the same round's plocate run.
                ratios = sorted(a / b for a, b in zip(session_t, peer_t))
                p90 = ratios[min(len(ratios) - 1, int(0.9 * len(ratios)))]
                print(f"   in one --lines session: {ms * 1000:.1f} ms, {ms / mp:.2f}x plocate wall; "
                      f"round by round {statistics.median(ratios):.2f}x, p90 {p90:.2f}x")
                print(f"   runs in the session   {[round(t * 1000, 1) for t in session_t]}")
        if session:
            session.stdin.close()
            session.wait()


if __name__ == "__main__":
    main()
