#!/usr/bin/env python3
"""archive_compress_zip through qfd-ipc against zip -r -q (the same deflate level, 6) on the same tree.

The tree holds 20,000 files of 1 to 8 KiB of text (100 folders of 200 files), in the page cache. Each
round packs it with both, the order switching from round to round, into fresh archive names in a second
folder; the median of the rounds counts. With --strace the system calls of one run of each side are
counted too (strace -c -f): the opens and the brk calls.

Usage: bench/file_ops/compare_zip.py [--qfd-ipc build-bench/bin/qfd-ipc] [--runs 5] [--files 20000] [--strace]
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WORDS = ("folder file archive entry quenfold window listing search thumbnail picture deflate "
         "zip tree copy move rename delete open close read write").split()


def make_tree(root, files):
    rng = random.Random(7)
    per = 200
    for i in range(files):
        folder = os.path.join(root, f"d{i // per:03d}")
        if i % per == 0:
            os.makedirs(folder, exist_ok=True)
        size = rng.randint(1024, 8192)
        text = []
        length = 0
        while length < size:
            word = rng.choice(WORDS) + (str(rng.randint(0, 9999)) if rng.random() < 0.3 else "")
            text.append(word)
            length += len(word) + 1
        with open(os.path.join(folder, f"f{i:05d}.txt"), "w") as f:
            f.write(" ".join(text)[:size])


def timed(argv, cwd=None):
    start = time.perf_counter()
    proc = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"failed: {argv}: {proc.stderr.decode(errors='replace')}")
    return took, proc.stdout


def syscalls(argv, cwd=None):
    out = subprocess.run(["strace", "-c", "-f", "-o", "/dev/stdout", *argv], cwd=cwd, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    counts = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[-1] in ("brk", "openat", "open", "mmap", "munmap", "read", "write"):
            counts[parts[-1]] = int(parts[3])
    return counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qfd-ipc", default="build-bench/bin/qfd-ipc")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--strace", action="store_true")
    args = ap.parse_args()
    qfd = os.path.abspath(args.qfd_ipc)
    if not os.access(qfd, os.X_OK):
        sys.exit(f"no qfd-ipc at {qfd}: run ./dev bench first")
    work = tempfile.mkdtemp(prefix="qf-bench-zip-")
    try:
        src = os.path.join(work, "src")
        make_tree(os.path.join(src, "tree"), args.files)
        out = os.path.join(work, "out")
        os.makedirs(out)
        counter = [0]

        def ours():
            counter[0] += 1
            dest = os.path.join(out, f"q{counter[0]}.zip")
            took, answer = timed([qfd, "archive_compress_zip", json.dumps({"paths": [os.path.join(src, "tree")], "destZip": dest})])
            if not json.loads(answer).get("ok"):
                sys.exit(f"archive_compress_zip failed: {answer}")
            return took, os.path.getsize(dest)

        def theirs():
            counter[0] += 1
            dest = os.path.join(out, f"z{counter[0]}.zip")
            took, _ = timed(["zip", "-r", "-q", dest, "tree"], cwd=src)
            return took, os.path.getsize(dest)

        ours(), theirs()  # warm the page cache and the programs
        a, b = [], []
        sizes = {}
        for r in range(args.runs):
            for side in ((ours, theirs) if r % 2 == 0 else (theirs, ours)):
                t, size = side()
                (a if side is ours else b).append(t)
                sizes[side.__name__] = size
            shutil.rmtree(out)
            os.makedirs(out)
        ma, mb = statistics.median(a), statistics.median(b)
        print(f"{args.files} files of 1-8 KiB")
        print(f"  archive_compress_zip median {ma * 1000:7.0f} ms  (runs {', '.join(f'{t * 1000:.0f}' for t in a)})  archive {sizes['ours'] / 1048576:.2f} MiB")
        print(f"  zip -r -q            median {mb * 1000:7.0f} ms  (runs {', '.join(f'{t * 1000:.0f}' for t in b)})  archive {sizes['theirs'] / 1048576:.2f} MiB")
        print(f"  ratio {ma / mb:.2f}x")
        if args.strace and shutil.which("strace"):
            q = syscalls([qfd, "archive_compress_zip", json.dumps({"paths": [os.path.join(src, "tree")], "destZip": os.path.join(out, "s.zip")})])
            z = syscalls(["zip", "-r", "-q", os.path.join(out, "s2.zip"), "tree"], cwd=src)
            print(f"  system calls, archive_compress_zip: {q}")
            print(f"  system calls, zip -r -q:            {z}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
