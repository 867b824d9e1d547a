#!/usr/bin/env bash
# file_ops_copy through qfd-ipc against cp on the same file system, in the same run: one 1 GiB file and a
# tree of 20,000 small files. Five rounds in switching order (QF_BENCH_ROUNDS sets another number); the best
# time of each tool counts. The kernel's copy of the large file alone varies by 15 % from run to run, more
# than the whole difference between the two tools, so fewer rounds give a figure that is mostly chance.
#   bench/file_ops/compare_cp.sh [path/to/qfd-ipc]   (default: build-bench/bin/qfd-ipc)
set -euo pipefail
cd "$(dirname "$0")/../.."
QFD_IPC=${1:-build-bench/bin/qfd-ipc}
[ -x "$QFD_IPC" ] || { echo "build it first: ./dev bench" >&2; exit 2; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/qf-copy-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data"
mkdir -p "$HOME"

head -c $((1024 * 1024 * 1024)) /dev/urandom > "$WORK/big.bin"
python3 - "$WORK/tree" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(20000):
    d = os.path.join(root, "d%03d" % (i // 200))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.txt" % i), "wb") as f:
        f.write(os.urandom(1024))
PY
sync

seconds() { # command...: wall time of one run in seconds
    local start=$EPOCHREALTIME
    "$@" > /dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
qfd_copy() { "$QFD_IPC" file_ops_copy "{\"sources\":[\"$1\"],\"destDir\":\"$2\"}"; }

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

ROUNDS=${QF_BENCH_ROUNDS:-5}
measure() { # label source: the rounds, the order switching each round, the best time of each counts
    local label=$1 source=$2 cp_best="" qf_best="" t
    for round in $(seq "$ROUNDS"); do
        for tool in cp qf; do
            [ $((round % 2)) -eq 0 ] && tool=$([ "$tool" = cp ] && echo qf || echo cp)
            rm -rf "$WORK/out"; mkdir -p "$WORK/out"; sync
            if [ "$tool" = cp ]; then
                if [ -d "$source" ]; then t=$(seconds cp -r "$source" "$WORK/out/"); else t=$(seconds cp "$source" "$WORK/out/"); fi
                cp_best=$(min "$cp_best" "$t")
            else
                t=$(seconds qfd_copy "$source" "$WORK/out")
                qf_best=$(min "$qf_best" "$t")
            fi
            sync
        done
    done
    printf '%-24s cp %6.2f s   file_ops_copy %6.2f s   ratio %.2f\n' "$label" "$cp_best" "$qf_best" \
        "$(awk -v a="$qf_best" -v b="$cp_best" 'BEGIN { printf "%.3f", a / b }')"
}

measure "one 1 GiB file" "$WORK/big.bin"
measure "20,000 files of 1 KiB" "$WORK/tree"
