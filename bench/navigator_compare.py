#!/usr/bin/env python3
"""End-to-end figures of the navigator against find(1) and the listing floor on the same trees, warm cache.

  list    navigator_list of a folder of 100,000 files through qfd-ipc, with its JSON answer, against
          find DIR -maxdepth 1 -printf '%y %s %T@ %p\\n' and against navigator-floor (bench/navigator_floor.cpp:
          the same work written plainly — readdir, one statx per entry over the same threads, the same sort,
          the same JSON answer written over the same threads; the script checks that both answers are equal)
          --entries sets the size (1000000 for a million); --names the name set: "plain" (file_NNNNNN.txt,
          created in order), "real" (names as people and programs make them: mixed case, long shared starts
          such as "IMG_2023", many extensions, some folders and some non-ASCII names, created in random
          order) or "both"
  search  navigator_search of a tree of 10,000 entries (100 folders of 99 files) for a name that is not
          there, so both sides read the whole tree, against find DIR -iname '*PATTERN*'
  drill   navigator_drill_list of the same tree, one level deep (all 10,000 entries), against
          find DIR -maxdepth 2 -printf '%y %s %T@ %p\\n'
  start   the start of qfd-ipc alone (navigator_parent, a trivial command) against /bin/true, the least any
          program start costs here
  bounded navigator_search of a tree of 200,000 entries: the search stops at its 20,000-visit limit while
          find reads the whole tree (unequal work: not a ratio to a goal)

Usage: bench/navigator_compare.py [--qfd-ipc build-bench/bin/qfd-ipc] [--floor build-bench/bin/navigator-floor]
                                  [--runs 5] [--keep DIR] [--cases list,search,drill] [--before OTHER/qfd-ipc]
                                  [--entries 100000] [--names plain|real|both]
--before times another build of qfd-ipc (an earlier one, kept aside) as one more peer of every case.
Each round runs the sides one after the other, the order switching from round to round; the median of
the rounds counts, and the ratio is that of the medians. The CPU time (user and system, from the child's
own rusage) is given beside the wall time, as it depends less on what else runs on the machine. The peak resident memory of qfd-ipc is taken in
separate runs through GNU time (package "time"): the rusage of a child of this script would count the
script's own pages, which the child holds until its exec. "start" is the peak of a qfd-ipc run that only
starts and answers a trivial command, so peak minus start is what the command itself held.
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


REAL_WORDS = ["Report", "report", "Invoice", "Budget", "Meeting Notes", "meeting-notes", "Draft", "FINAL",
              "Photo", "Holiday", "Project", "project", "Backup", "Scan", "Contract", "Résumé", "Übersicht",
              "presentation", "Slides", "notes", "Notes", "Summary", "data", "Data", "export", "Export", "plan",
              "Roadmap", "README", "readme", "Changelog", "todo", "TODO", "Thesis", "chapter", "Chapter",
              "写真", "資料", "Lecture", "recording", "Track", "Mix", "demo", "Demo", "Screenshot", "screen"]
REAL_EXTS = ["txt", "md", "pdf", "PDF", "docx", "doc", "xlsx", "xls", "pptx", "odt", "ods", "jpg", "JPG", "jpeg",
             "png", "PNG", "gif", "heic", "HEIC", "webp", "svg", "mp3", "MP3", "flac", "wav", "m4a", "mp4", "MP4",
             "mov", "MOV", "mkv", "avi", "zip", "tar.gz", "7z", "rar", "iso", "deb", "cpp", "h", "py", "js", "ts",
             "json", "html", "css", "log", "csv", "xml", "yaml", "ini", "conf", "bak", "tmp", "epub", "srt"]


def real_names(count, seed=20261218):
    """count distinct names (distinct also without case, so every order has no ties), of which one in
    fifty names a folder, in random order."""
    import random
    rnd = random.Random(seed)
    seen, names = set(), []

    def word():
        return rnd.choice(REAL_WORDS)

    def ext():
        return rnd.choice(REAL_EXTS)

    forms = [
        lambda: f"IMG_{rnd.randint(2015, 2026)}{rnd.randint(1, 12):02d}{rnd.randint(1, 28):02d}_{rnd.randint(0, 235959):06d}.{rnd.choice(['jpg', 'JPG', 'HEIC', 'mp4'])}",
        lambda: f"DSC{rnd.randint(0, 99999):05d}.{rnd.choice(['JPG', 'ARW', 'NEF'])}",
        lambda: f"Screenshot {rnd.randint(2019, 2026)}-{rnd.randint(1, 12):02d}-{rnd.randint(1, 28):02d} at {rnd.randint(0, 23):02d}.{rnd.randint(0, 59):02d}.{rnd.randint(0, 59):02d}.png",
        lambda: f"{word()} {word()} {rnd.randint(1, 999)}.{ext()}",
        lambda: f"{word()}_{word().lower()}_v{rnd.randint(1, 40)}.{ext()}",
        lambda: f"invoice-{rnd.randint(2010, 2026)}-{rnd.randint(0, 9999):04d}.pdf",
        lambda: f"Track {rnd.randint(1, 30):02d} - {word()} {rnd.randint(1, 99999)}.{rnd.choice(['mp3', 'flac', 'm4a'])}",
        lambda: f"{word()} ({rnd.randint(1, 9999)}).{ext()}",
        lambda: f"backup.{rnd.randint(2015, 2026)}-{rnd.randint(1, 12):02d}-{rnd.randint(1, 28):02d}.{rnd.randint(0, 99999)}.tar.gz",
        lambda: f"{word().lower()}{rnd.randint(0, 999999)}.{ext()}",
        lambda: f"{rnd.choice('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ')}{rnd.randint(0, 99999999)}.{ext()}",
    ]
    while len(names) < count:
        is_dir = rnd.randrange(50) == 0
        name = (f"{word()} {rnd.randint(1, 99999)}" if is_dir else rnd.choice(forms)())
        if name.lower() in seen:
            continue
        seen.add(name.lower())
        names.append((name, is_dir))
    rnd.shuffle(names)
    return names


def make_real(folder, count):
    os.makedirs(folder, exist_ok=True)
    for i, (name, is_dir) in enumerate(real_names(count)):
        path = os.path.join(folder, name)
        if is_dir:
            os.mkdir(path)
            continue
        with open(path, "wb") as f:
            if i % 7 == 0:
                f.write(b"x" * (i % 1000))


def make_tree(root, folders, per_folder):
    for d in range(folders):
        folder = os.path.join(root, f"dir_{d:03d}")
        os.makedirs(folder, exist_ok=True)
        for i in range(per_folder):
            with open(os.path.join(folder, f"entry_{d:03d}_{i:04d}.dat"), "wb") as f:
                if i % 5 == 0:
                    f.write(b"y" * (i % 700))


def peak_rss_kib(argv):
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        sys.exit(f"failed: {argv}")
    return int(proc.stderr.decode().strip().splitlines()[-1])


def run(argv, keep_output=False):
    """Wall time and output size of one run; the output is read through a pipe as a consumer would."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    size = 0
    while True:
        chunk = proc.stdout.read(1 << 20)
        if not chunk:
            break
        size += len(chunk)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {argv}")
    run.cpu = usage.ru_utime + usage.ru_stime
    return elapsed, size


def compare(title, ours, peers, runs, start_kib):
    """`peers`: (name, argv) pairs timed against `ours` in the same rounds."""
    run(ours)  # warm the cache and the program
    for _, argv in peers:
        run(argv)
    ours_times, peer_times, size = [], {name: [] for name, _ in peers}, 0
    cpu = {name: [] for name, _ in [("qfd-ipc", None)] + peers}
    sides = [("qfd-ipc", ours)] + peers
    for r in range(runs):
        order = sides if r % 2 == 0 else list(reversed(sides))
        for name, argv in order:
            t, out = run(argv)
            cpu[name].append(run.cpu)
            if name == "qfd-ipc":
                ours_times.append(t)
                size = out
            else:
                peer_times[name].append(t)
    peaks = [peak_rss_kib(ours) for _ in range(3)]
    a = statistics.median(ours_times)
    peak = max(peaks) * 1024
    print(title)
    ca = statistics.median(cpu["qfd-ipc"])
    print(f"  qfd-ipc   median {a * 1000:8.1f} ms, CPU {ca * 1000:6.1f} ms   (runs {', '.join(f'{t * 1000:.0f}' for t in ours_times)})")
    for name, _ in peers:
        b = statistics.median(peer_times[name])
        cb = statistics.median(cpu[name])
        print(f"  {name:9} median {b * 1000:8.1f} ms, CPU {cb * 1000:6.1f} ms   ratio {a / b:.2f}x (CPU {ca / max(cb, 1e-9):.2f}x)")
    held = peak - start_kib * 1024
    print(f"  answer {size / 1048576:.2f} MiB; peak RSS {peak / 1048576:.1f} MiB = {peak / max(size, 1):.2f}x the answer;"
          f" above the start ({start_kib / 1024:.1f} MiB) {held / 1048576:.1f} MiB = {held / max(size, 1):.2f}x the answer")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--qfd-ipc", default=os.path.join(here, "..", "build-bench", "bin", "qfd-ipc"))
    parser.add_argument("--floor", default=os.path.join(here, "..", "build-bench", "bin", "navigator-floor"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", help="build the trees here and keep them")
    parser.add_argument("--cases", default="list,search,drill")
    parser.add_argument("--before", help="another qfd-ipc, timed as one more peer of every case")
    parser.add_argument("--entries", type=int, default=100_000, help="the listing's folder size")
    parser.add_argument("--names", default="plain", choices=["plain", "real", "both"],
                        help="the listing's names: file_NNNNNN.txt, names as people make them, or both")
    args = parser.parse_args()
    qfd = os.path.abspath(args.qfd_ipc)
    if not os.access(qfd, os.X_OK):
        sys.exit(f"no qfd-ipc at {qfd}: run ./dev bench first")
    cases = set(args.cases.split(","))
    before = os.path.abspath(args.before) if args.before else None

    def with_before(peers, argv):
        return peers + [("before", [before, *argv[1:]])] if before else peers

    base = args.keep or tempfile.mkdtemp(prefix="qf-nav-bench-")
    try:
        start_kib = min(peak_rss_kib([qfd, "navigator_parent", json.dumps({"path": "/tmp"})]) for _ in range(3))
        if "start" in cases:
            ours = [qfd, "navigator_parent", json.dumps({"path": "/tmp"})]
            compare("qfd-ipc start (a trivial command)", ours, with_before([("true", ["/bin/true"])], ours),
                    max(args.runs, 20), start_kib)
        if "list" in cases:
            sets = ["plain", "real"] if args.names == "both" else [args.names]
            for names in sets:
                flat = os.path.join(base, f"flat-{names}-{args.entries}")
                if not os.path.isdir(flat):
                    (make_flat if names == "plain" else make_real)(flat, args.entries)
                peers = [("find", ["find", flat, "-maxdepth", "1", "-printf", "%y %s %T@ %p\n"])]
                ours = [qfd, "navigator_list", json.dumps({"path": flat})]
                if os.access(args.floor, os.X_OK):
                    floor = [os.path.abspath(args.floor), flat]
                    same = subprocess.run(floor, capture_output=True).stdout.strip() == \
                        subprocess.run(ours, capture_output=True).stdout.strip()
                    print(f"navigator-floor's answer is navigator_list's, byte for byte: {'yes' if same else 'NO'}")
                    peers.append(("floor", floor))
                title = f"navigator_list, {args.entries:,} entries, {'file_NNNNNN names' if names == 'plain' else 'real names'}"
                compare(title, ours, with_before(peers, ours), args.runs, start_kib)
        tree = os.path.join(base, "tree10k")
        if ("search" in cases or "drill" in cases) and not os.path.isdir(tree):
            make_tree(tree, 100, 99)  # 100 folders and 9,900 files: 10,000 entries
        if "search" in cases:
            ours = [qfd, "navigator_search", json.dumps({"path": tree, "query": "nothing-here"})]
            compare("navigator_search, 10,000 entries searched completely (a name that is not there)", ours,
                    with_before([("find", ["find", tree, "-iname", "*nothing-here*"])], ours), args.runs, start_kib)
            ours = [qfd, "navigator_search", json.dumps({"path": tree, "query": "entry_099_0098"})]
            compare("navigator_search, 10,000 entries, a name in the last folder", ours,
                    with_before([("find", ["find", tree, "-iname", "*entry_099_0098*"])], ours), args.runs, start_kib)
        if "drill" in cases:
            ours = [qfd, "navigator_drill_list", json.dumps({"path": tree, "depth": 1, "limit": 20000})]
            compare("navigator_drill_list, 10,000 entries one level deep", ours,
                    with_before([("find", ["find", tree, "-mindepth", "1", "-maxdepth", "2", "-printf", "%y %s %T@ %p\n"])],
                                ours), args.runs, start_kib)
        if "bounded" in cases:
            big = os.path.join(base, "tree200k")
            if not os.path.isdir(big):
                make_tree(big, 200, 999)
            compare("navigator_search, 200,000 entries (the search stops after 20,000 visits; unequal work)",
                    [qfd, "navigator_search", json.dumps({"path": big, "query": "nothing-here"})],
                    [("find", ["find", big, "-iname", "*nothing-here*"])], args.runs, start_kib)
    finally:
        if not args.keep:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
