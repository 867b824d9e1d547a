#!/usr/bin/env python3
"""Cold thumbnails as a whole process against a floor: `qfd-ipc shell_icon_get_many` of 100 pictures (640 x
480 px PNG, 96 px, preferThumbnail, all in one request) with an empty freedesktop thumbnail cache, against
`thumbnail-floor` (bench/shell_icons/thumbnail_floor.c), one process that decodes, scales and writes the
same cache PNGs and nothing else. Each round empties the cache before each side, in switching order; every
picture must come back as a PNG data URL, and the floor's cache files must be the program's byte for
byte. Prints the medians of the wall and CPU time (user + system) and of the round-by-round ratios.

  python3 bench/shell_icons/thumbnails_cold.py --qfd-ipc build-bench/bin/qfd-ipc \\
      --floor build-bench/bin/thumbnail-floor [--rounds 15]
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchlib  # noqa: E402
from thumbnails_session import SIZE, make_pictures  # noqa: E402


def cache_files(folder):
    if not os.path.isdir(folder):
        return {}
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qfd-ipc", default="build-bench/bin/qfd-ipc")
    ap.add_argument("--floor", default="build-bench/bin/thumbnail-floor")
    ap.add_argument("--rounds", type=int, default=15)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="qf-thumbs-cold-")
    try:
        env = benchlib.private_env(work)
        cache = os.path.join(env["XDG_CACHE_HOME"], "thumbnails")
        pictures = make_pictures(os.path.join(work, "pictures"))
        ipc_argv = [os.path.abspath(args.qfd_ipc), "shell_icon_get_many",
                    json.dumps({"paths": pictures, "size": SIZE, "preferThumbnail": True})]
        floor_argv = [os.path.abspath(args.floor), *pictures]

        shutil.rmtree(cache, ignore_errors=True)
        _, out, _ = benchlib.timed(ipc_argv, env)
        served = sum(1 for r in json.loads(out) if (r.get("dataUrl") or "").startswith("data:image/png"))
        if served != len(pictures):
            sys.exit(f"only {served} of {len(pictures)} pictures came back as PNG")
        ours = cache_files(os.path.join(cache, "normal"))
        shutil.rmtree(cache, ignore_errors=True)
        benchlib.timed(floor_argv, env)
        if cache_files(os.path.join(cache, "normal")) != ours or len(ours) != len(pictures):
            sys.exit("the floor's thumbnails are not the program's")

        sides = {"shell_icon_get_many": (ipc_argv, [], []), "thumbnail-floor": (floor_argv, [], [])}
        for i in range(args.rounds):
            order = list(sides.values())
            for argv, walls, cpus in (order if i % 2 == 0 else order[::-1]):
                shutil.rmtree(cache, ignore_errors=True)
                took, _, cpu = benchlib.timed(argv, env)
                walls.append(took)
                cpus.append(cpu)
        (_, ow, oc), (_, fw, fc) = sides.values()
        n = len(pictures)
        for name, (_, walls, cpus) in sides.items():
            print(f"{name}: {statistics.median(walls) * 1000:.0f} ms (CPU {statistics.median(cpus) * 1000:.0f} ms) "
                  f"for {n} pictures; runs {', '.join(f'{w * 1000:.0f}' for w in walls)} ms")
        print(f"ratio: {statistics.median(a / b for a, b in zip(ow, fw)):.2f}x wall, "
              f"{statistics.median(a / b for a, b in zip(oc, fc)):.2f}x CPU (medians of the rounds' ratios)")
        print("load average %.1f %.1f %.1f" % os.getloadavg())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
