#!/usr/bin/env bash
# The include fence that the source views cannot see: refuses an #include whose path climbs out of its
# folder with "..", and an #include of another subsystem's detail/ headers. A file's own subsystem is the
# folder below src/, tests/ or bench/ that holds it; only that subsystem's sources and tests may include its
# detail/ headers.
#
#   tools/check_includes.sh ROOT [FILE...]
#
# FILEs are paths relative to ROOT; without them every C and C++ file under ROOT/src, ROOT/tests and
# ROOT/bench is checked. Prints one line per refused include and exits 1 when there is any.
set -euo pipefail
root=${1:?usage: check_includes.sh ROOT [FILE...]}
shift
cd "$root"
if [ $# -eq 0 ]; then
    mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \
        -o -name '*.h.in' \) 2>/dev/null | LC_ALL=C sort)
else
    files=("$@")
fi
[ ${#files[@]} -gt 0 ] || exit 0
awk '
FNR == 1 {
    owner = ""
    n = split(FILENAME, part, "/")
    if (n >= 3 && (part[1] == "src" || part[1] == "tests" || part[1] == "bench"))
        owner = part[2]
}
/^[ \t]*#[ \t]*include[ \t]*[<"]/ {
    line = $0
    sub(/^[ \t]*#[ \t]*include[ \t]*[<"]/, "", line)
    sub(/[>"].*$/, "", line)
    path = line
    if (path ~ /(^|\/)\.\.(\/|$)/) {
        printf "%s:%d: #include \"%s\" climbs out of its folder; include it by its path from src/ (or from tests/support/)\n", FILENAME, FNR, path
        bad = 1
    } else if (match(path, /^[A-Za-z0-9_]+\/detail\//)) {
        subsystem = substr(path, 1, index(path, "/") - 1)
        if (subsystem != owner) {
            printf "%s:%d: #include \"%s\" reaches into the detail/ headers of %s; use its public headers\n", FILENAME, FNR, path, subsystem
            bad = 1
        }
    }
}
END { exit bad }
' "${files[@]}" >&2 && exit 0
echo "include fence: the includes above are refused" >&2
exit 1
