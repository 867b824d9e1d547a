#!/usr/bin/env python3
"""Peak memory of the update's installer download against minisign -V and curl on the same artifact.

A loopback HTTP server serves an artifact of --mib MiB; update-download (bench/app_update/update_download.cpp,
the update's own download: streamed to its file, SHA-256 computed on the way) fetches it, curl fetches it
to a file, and minisign -V verifies a prehashed signature of it. Each is run --runs times under GNU time
(package "time"); the largest resident size and the median wall time of each are printed.

Usage: bench/app_update/compare_download.py [--bin build-bench/bin] [--mib 100] [--runs 3]
"""
import argparse
import hashlib
import http.server
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def measured(argv, cwd=None):
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-v", *argv], cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, input=b"")
    took = time.perf_counter() - start
    text = proc.stderr.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"failed: {argv}: {text}")
    kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    return took, kib / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build-bench/bin")
    ap.add_argument("--mib", type=int, default=100)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    tool = os.path.abspath(os.path.join(args.bin, "update-download"))

    with tempfile.TemporaryDirectory(prefix="qf-bench-update-") as work:
        served = os.path.join(work, "served")
        os.makedirs(served)
        artifact = os.path.join(served, "setup.bin")
        digest = hashlib.sha256()
        block = os.urandom(1 << 20)
        with open(artifact, "wb") as f:
            for _ in range(args.mib):
                f.write(block)
                digest.update(block)
        sha = digest.hexdigest()
        key = os.path.join(work, "key")
        subprocess.run(["minisign", "-G", "-W", "-p", key + ".pub", "-s", key + ".sec"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["minisign", "-S", "-s", key + ".sec", "-m", artifact], check=True,
                       stdout=subprocess.DEVNULL)

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=served, **kw)

            def log_message(self, *a):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{server.server_address[1]}/setup.bin"
        out = os.path.join(work, "out")
        os.makedirs(out)
        target = os.path.join(out, "setup.bin")
        cases = {
            "update-download": [tool, url, sha, target],
            "curl -o": ["curl", "-sS", "-o", target, url],
            "minisign -V": ["minisign", "-V", "-q", "-p", key + ".pub", "-m", artifact],
        }
        results = {name: ([], []) for name in cases}
        for i in range(args.runs):
            for name, argv in cases.items():
                if os.path.exists(target):
                    os.remove(target)
                took, mib = measured(argv)
                results[name][0].append(took)
                results[name][1].append(mib)
                if name != "minisign -V":
                    with open(target, "rb") as f:
                        if hashlib.file_digest(f, "sha256").hexdigest() != sha:
                            sys.exit(f"the file {name} downloaded differs")
        server.shutdown()
        print(f"artifact {args.mib} MiB, {args.runs} runs")
        for name, (times, mibs) in results.items():
            print(f"{name:16s} wall {statistics.median(times) * 1000:8.1f} ms   peak RSS {max(mibs):6.1f} MiB")


if __name__ == "__main__":
    main()
