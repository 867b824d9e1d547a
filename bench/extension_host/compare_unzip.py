#!/usr/bin/env python3
"""extension_host_install_pack of a zip through qfd-ipc against `unzip -q` plus `rm -rf` of the old copy.

Both sides replace an installed copy of the same pack (50 MiB by default: 5,000 text files of 10 KiB of
script-like words, deflated, in 10 folders, with a pack.json; --random makes the files incompressible): ours installs over its own installed copy, the peer unzips into a fresh
folder and then removes the old one. The pairs alternate which side goes first; each side's wall time and
CPU time (user + system of the child, from its rusage) are printed per pair, and the medians and their
ratio at the end. Pin the script to cores with taskset; the children inherit them.

    taskset -c 2-15 python3 bench/extension_host/compare_unzip.py --qfd-ipc build-bench/bin/qfd-ipc --pairs 9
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
import zipfile


def timed(argv, env=None):
    """Wall seconds and CPU seconds (user + system) of one run of argv."""
    start = time.perf_counter()
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen(argv, env=env, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        out.seek(0)
        text = out.read().decode(errors="replace")
    # qfd-ipc answers a refused install with "success": false.
    if os.waitstatus_to_exitcode(status) != 0 or '"success":false' in text.replace(" ", ""):
        raise RuntimeError(f"{argv[0]} failed: {text.strip()[:500]}")
    return wall, usage.ru_utime + usage.ru_stime


WORDS = [b"const", b"function", b"return", b"this", b"value", b"export", b"import", b"=>", b"{", b"}",
         b"if", b"else", b"await", b"async", b"let", b"item", b"index", b"length", b"null", b"true"]


def text_of(size, rng):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


def make_pack(path, files, size, incompressible):
    rng = random.Random(7)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("bench/pack.json", json.dumps({
            "id": "bench.pack", "name": "Bench", "version": "1.0.0", "apiVersion": "feature-pack.1",
            "permissions": ["uiCommands"], "contributions": {}}))
        for i in range(files):
            data = os.urandom(size) if incompressible else text_of(size, rng)
            z.writestr(f"bench/part{i % 10}/f{i}.js", data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qfd-ipc", default="build-bench/bin/qfd-ipc")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--files", type=int, default=5000)
    parser.add_argument("--size", type=int, default=10 * 1024)
    parser.add_argument("--random", action="store_true", help="incompressible files")
    opts = parser.parse_args()
    ipc = os.path.abspath(opts.qfd_ipc)
    work = tempfile.mkdtemp(prefix="qf-pack-bench-")
    try:
        env = dict(os.environ)
        for key, sub in (("HOME", ""), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
            folder = os.path.join(work, "home", sub)
            os.makedirs(folder, mode=0o700, exist_ok=True)
            env[key] = folder
        archive = os.path.join(work, "pack.zip")
        make_pack(archive, opts.files, opts.size, opts.random)
        install = [ipc, "extension_host_install_pack", json.dumps({"sourcePath": archive})]
        peer_root = os.path.join(work, "peer")
        os.makedirs(peer_root)
        generation = [0]

        def ours():
            return timed(install, env)

        def peer():
            old = os.path.join(peer_root, str(generation[0]))
            generation[0] += 1
            new = os.path.join(peer_root, str(generation[0]))
            w1, c1 = timed(["unzip", "-q", archive, "-d", new])
            w2, c2 = timed(["rm", "-rf", old])
            return w1 + w2, c1 + c2

        # The first copy of each, so every timed run replaces one.
        ours()
        subprocess.run(["unzip", "-q", archive, "-d", os.path.join(peer_root, "0")], check=True)
        print(f"pack: {os.path.getsize(archive) / 2**20:.1f} MiB zip, {opts.files} files of {opts.size} bytes")
        rows = {"ours": [], "peer": []}
        for pair in range(opts.pairs):
            order = ("ours", "peer") if pair % 2 == 0 else ("peer", "ours")
            for side in order:
                subprocess.run(["sync"], check=True)
                rows[side].append(ours() if side == "ours" else peer())
            o, p = rows["ours"][-1], rows["peer"][-1]
            print(f"pair {pair + 1}: install {o[0] * 1000:7.1f} ms (CPU {o[1] * 1000:6.1f}) | "
                  f"unzip + rm {p[0] * 1000:7.1f} ms (CPU {p[1] * 1000:6.1f}) | ratio {o[0] / p[0]:.2f}")
        med = {side: (statistics.median(r[0] for r in rows[side]), statistics.median(r[1] for r in rows[side]))
               for side in rows}
        ratios = [o[0] / p[0] for o, p in zip(rows["ours"], rows["peer"])]
        print(f"median: install {med['ours'][0] * 1000:.1f} ms (CPU {med['ours'][1] * 1000:.1f}), "
              f"unzip + rm {med['peer'][0] * 1000:.1f} ms (CPU {med['peer'][1] * 1000:.1f}); "
              f"ratio of medians {med['ours'][0] / med['peer'][0]:.2f} (CPU {med['ours'][1] / med['peer'][1]:.2f}), "
              f"median of pair ratios {statistics.median(ratios):.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
