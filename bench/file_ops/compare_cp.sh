#!/usr/bin/env bash
# file_ops_copy through qfd-ipc against `cp --preserve` (mode, ownership and times, which the copy keeps as
# well) on the same file system, in the same run: one 1 GiB file and a tree of 20,000 small files. Pairs in
# switching order (seven by default; QF_BENCH_ROUNDS sets another number), a sync before each run; each
# pair's times, the medians and the median of the pair ratios are printed. QF_BENCH_CASES=tree (or big)
# runs one case only. Pin the script with taskset; the children inherit the cores.
#   taskset -c 2-15 bench/file_ops/compare_cp.sh [path/to/qfd-ipc]   (default: build-bench/bin/qfd-ipc)
set -euo pipefail
cd "$(dirname "$0")/../.."
QFD_IPC=${1:-build-bench/bin/qfd-ipc}
[ -x "$QFD_IPC" ] || { echo "build it first: ./dev bench" >&2; exit 2; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/qf-copy-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data"
mkdir -p "$HOME"

CASES=${QF_BENCH_CASES:-big,tree}
[[ $CASES == *big* ]] && head -c $((1024 * 1024 * 1024)) /dev/urandom > "$WORK/big.bin"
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

seconds() { # command...: "wall cpu" of one run in seconds (GNU time; cpu is user + system)
    /usr/bin/time -f '%e %U %S' -o "$WORK/time" "$@" > /dev/null
    awk '{ printf "%.3f %.3f", $1, $2 + $3 }' "$WORK/time"
}
copy_args() { printf '{"sources":["%s"],"destDir":"%s"}' "$1" "$2"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ROUNDS=${QF_BENCH_ROUNDS:-7}
measure() { # label source: the pairs, the order switching each pair; medians count
    local label=$1 source=$2 cp_w="" qf_w="" cp_c="" qf_c="" ratios="" cpu_ratios="" cp_t qf_t
    for round in $(seq "$ROUNDS"); do
        for tool in cp qf; do
            [ $((round % 2)) -eq 0 ] && tool=$([ "$tool" = cp ] && echo qf || echo cp)
            rm -rf "$WORK/out"; mkdir -p "$WORK/out"; sync
            if [ "$tool" = cp ]; then
                cp_t=$(seconds cp -r --preserve "$source" "$WORK/out/")
            else
                qf_t=$(seconds "$QFD_IPC" file_ops_copy "$(copy_args "$source" "$WORK/out")")
                [ -e "$WORK/out/$(basename "$source")" ] || { echo "file_ops_copy made no copy" >&2; exit 1; }
            fi
        done
        cp_w+="${cp_t% *}"$'\n'; qf_w+="${qf_t% *}"$'\n'; cp_c+="${cp_t#* }"$'\n'; qf_c+="${qf_t#* }"$'\n'
        ratios+="$(awk -v a="${qf_t% *}" -v b="${cp_t% *}" 'BEGIN { printf "%.3f", a / b }')"$'\n'
        cpu_ratios+="$(awk -v a="${qf_t#* }" -v b="${cp_t#* }" 'BEGIN { printf "%.3f", a / b }')"$'\n'
        printf '%-24s pair %d: cp %6.3f s (CPU %6.3f)   file_ops_copy %6.3f s (CPU %6.3f)\n' "$label" "$round" \
            "${cp_t% *}" "${cp_t#* }" "${qf_t% *}" "${qf_t#* }"
    done
    local a b c d
    a=$(printf '%s' "$cp_w" | median); b=$(printf '%s' "$qf_w" | median)
    c=$(printf '%s' "$cp_c" | median); d=$(printf '%s' "$qf_c" | median)
    printf '%-24s median: cp %.3f s (CPU %.3f)   file_ops_copy %.3f s (CPU %.3f)\n' "$label" "$a" "$c" "$b" "$d"
    printf '%-24s ratio of medians %.2f (CPU %.2f); median of pair ratios %.2f (CPU %.2f)\n' "$label" \
        "$(awk -v a="$b" -v b="$a" 'BEGIN { print a / b }')" "$(awk -v a="$d" -v b="$c" 'BEGIN { print a / b }')" \
        "$(printf '%s' "$ratios" | median)" "$(printf '%s' "$cpu_ratios" | median)"
}

[[ $CASES == *big* ]] && measure "one 1 GiB file" "$WORK/big.bin"
[[ $CASES == *tree* ]] && measure "20,000 files of 1 KiB" "$WORK/tree"
exit 0
