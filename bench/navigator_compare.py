#!/usr/bin/env python3
"""End-to-end figures of the navigator against find(1) on the same trees, warm cache.

  navigator_list   of a folder of 100,000 files through qfd-ipc, with its JSON answer, against
                   find DIR -maxdepth 1 -printf '%y %s %T@ %p\\n'
  navigator_search of a tree of 200,000 entries through qfd-ipc, against find DIR -iname PATTERN

Usage: bench/navigator_compare.py [--qfd-ipc build-bench/bin/qfd-ipc] [--runs 5] [--keep DIR]
Prints the median wall time of each side, the ratio, the peak memory of qfd-ipc (GNU time, package
"time") and the answer size.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_flat(folder, count):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, f"file_{i:06d}.txt"), "wb") as f:
            if i % 7 == 0:
                f.write(b"x" * (i % 1000))


def make_tree(root, total):
    # 200 folders of 999 files plus the folders themselves: 200,000 entries.
    per = total // 200 - 1
    made = 0
    for d in range(200):
        folder = os.path.join(root, f"dir_{d:03d}")
        os.makedirs(folder, exist_ok=True)
        made += 1
        for i in range(per):
            open(os.path.join(folder, f"entry_{d:03d}_{i:04d}.dat"), "wb").close()
            made += 1
    return made


def peak_rss_kib(argv):
    """Peak resident set of one run, through GNU time: the rusage of a child of this interpreter would
    count the interpreter's own pages, which the child holds until its exec."""
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        sys.exit(f"failed: {argv}")
    return int(proc.stderr.decode().strip().splitlines()[-1])


def run(argv, stdout=subprocess.DEVNULL):
    """Wall time and output size of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE if stdout is None else stdout, stderr=subprocess.DEVNULL)
    out = b""
    if stdout is None:
        out = proc.stdout.read()
    _, status, _ = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {argv}")
    return elapsed, len(out)


def compare(title, ours, theirs, runs):
    run(ours, None)  # warm the cache and the program
    run(theirs)
    ours_times, theirs_times, peaks, size = [], [], [], 0
    for _ in range(runs):
        t, size = run(ours, None)
        ours_times.append(t)
        theirs_times.append(run(theirs)[0])
        peaks.append(peak_rss_kib(ours))
    a, b = statistics.median(ours_times), statistics.median(theirs_times)
    print(f"{title}")
    print(f"  qfd-ipc  median {a * 1000:8.1f} ms   peak RSS {max(peaks) / 1024:7.1f} MiB   answer {size / 1048576:6.1f} MiB")
    print(f"  find     median {b * 1000:8.1f} ms")
    print(f"  ratio    {a / b:.2f}x time, {max(peaks) * 1024 / max(size, 1):.2f}x memory/answer")
    return a / b


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qfd-ipc", default=os.path.join(os.path.dirname(__file__), "..", "build-bench", "bin", "qfd-ipc"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", help="build the trees here and keep them")
    args = parser.parse_args()
    qfd = os.path.abspath(args.qfd_ipc)
    if not os.access(qfd, os.X_OK):
        sys.exit(f"no qfd-ipc at {qfd}: run ./dev bench first")
    base = args.keep or tempfile.mkdtemp(prefix="qf-nav-bench-")
    try:
        flat = os.path.join(base, "flat")
        if not os.path.isdir(flat):
            make_flat(flat, 100_000)
        tree = os.path.join(base, "tree")
        if not os.path.isdir(tree):
            make_tree(tree, 200_000)
        compare("navigator_list, 100,000 files",
                [qfd, "navigator_list", json.dumps({"path": flat})],
                ["find", flat, "-maxdepth", "1", "-printf", "%y %s %T@ %p\n"], args.runs)
        compare("navigator_search, 200,000 entries, a name that is not there (the search stops after 20,000 visits)",
                [qfd, "navigator_search", json.dumps({"path": tree, "query": "nothing-here"})],
                ["find", tree, "-iname", "*nothing-here*"], args.runs)
        compare("navigator_search, 200,000 entries, a name in the last folder",
                [qfd, "navigator_search", json.dumps({"path": tree, "query": "entry_199_0998"})],
                ["find", tree, "-iname", "*entry_199_0998*"], args.runs)
    finally:
        if not args.keep:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
