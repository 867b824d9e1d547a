#!/usr/bin/env bash
# The include fence that the source views cannot see: refuses an #include whose path climbs out of its
# folder with "..", one that names a file by an absolute path, one whose header a macro names (it cannot
# be checked), and an #include of another subsystem's detail/ headers. A path is judged as the compiler
# resolves it, so "./" and repeated "/" change nothing ("./x/detail/a.h" and "x//detail/a.h" are
# "x/detail/a.h"). A file's own subsystem is the folder below src/, tests/ or bench/ that holds it; only
# that subsystem's sources and tests may include its detail/ headers, at any depth of its folder.
#
# Checking the whole tree also refuses a dependency that a subsystem declares in its CMakeLists.txt
# (qf_subsystem(NAME ... DEPS ...)) and that none of its files includes.
#
#   tools/check_includes.sh ROOT [FILE...]
#
# FILEs are paths relative to ROOT; without them every C and C++ file under ROOT/src, ROOT/tests and
# ROOT/bench is checked. Prints one line per refusal and exits 1 when there is any.
set -euo pipefail
root=${1:?usage: check_includes.sh ROOT [FILE...]}
shift
cd "$root"
whole_tree=0
if [ $# -eq 0 ]; then
    whole_tree=1
    mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \
        -o -name '*.h.in' \) 2>/dev/null | LC_ALL=C sort)
else
    files=("$@")
fi
[ ${#files[@]} -gt 0 ] || exit 0

# "name dep dep ..." per line, from each src/NAME/CMakeLists.txt that declares a subsystem.
declared=""
if [ $whole_tree -eq 1 ]; then
    for list in src/*/CMakeLists.txt; do
        [ -f "$list" ] || continue
        declared+=$(awk -v folder="$(basename "$(dirname "$list")")" '
            { text = text " " $0 }
            END {
                if (!match(text, /qf_subsystem\([^)]*\)/))
                    exit
                call = substr(text, RSTART + 13, RLENGTH - 14)
                n = split(call, word, /[ \t]+/)
                out = ""; in_deps = 0; name = ""
                for (i = 1; i <= n; i++) {
                    if (word[i] == "")
                        continue
                    if (name == "") { name = word[i]; continue }
                    if (word[i] == "DEPS") { in_deps = 1; continue }
                    if (word[i] == "SOURCES" || word[i] == "LIBRARIES") { in_deps = 0; continue }
                    if (in_deps)
                        out = out " " word[i]
                }
                if (name == folder)
                    print name out
            }' "$list")$'\n'
    done
fi

awk -v declared="$declared" '
# The path as the compiler resolves it: empty and "." segments dropped.
function normalized(path,    n, i, seg, out) {
    n = split(path, seg, "/")
    out = ""
    for (i = 1; i <= n; i++) {
        if (seg[i] == "" || seg[i] == ".")
            continue
        out = out == "" ? seg[i] : out "/" seg[i]
    }
    return out
}
FNR == 1 {
    owner = ""
    n = split(FILENAME, part, "/")
    if (n >= 3 && (part[1] == "src" || part[1] == "tests" || part[1] == "bench"))
        owner = part[2]
    from_src = part[1] == "src"
}
/^[ \t]*#[ \t]*include(_next)?[ \t]+[^ \t<"]/ {
    printf "%s:%d: #include of a macro cannot be checked; name the header\n", FILENAME, FNR
    bad = 1
    next
}
/^[ \t]*#[ \t]*include(_next)?[ \t]*[<"]/ {
    line = $0
    sub(/^[ \t]*#[ \t]*include(_next)?[ \t]*[<"]/, "", line)
    sub(/[>"].*$/, "", line)
    path = line
    if (path ~ /(^|\/)\.\.(\/|$)/) {
        printf "%s:%d: #include \"%s\" climbs out of its folder; include it by its path from src/ (or from tests/support/)\n", FILENAME, FNR, path
        bad = 1
        next
    }
    if (path ~ /^\//) {
        printf "%s:%d: #include \"%s\" names a file by an absolute path; include it by its path from src/\n", FILENAME, FNR, path
        bad = 1
        next
    }
    path = normalized(path)
    k = split(path, seg, "/")
    if (from_src && k > 1)
        used[owner "/" seg[1]] = 1
    for (i = 2; i < k; i++) {
        if (seg[i] == "detail" && seg[1] != owner) {
            printf "%s:%d: #include \"%s\" reaches into the detail/ headers of %s; use its public headers\n", FILENAME, FNR, line, seg[1]
            bad = 1
            break
        }
    }
}
END {
    n = split(declared, lines, "\n")
    for (l = 1; l <= n; l++) {
        m = split(lines[l], word, " ")
        for (i = 2; i <= m; i++) {
            if (!((word[1] "/" word[i]) in used)) {
                printf "src/%s/CMakeLists.txt: %s declares a dependency on %s that none of its files includes; drop it\n", word[1], word[1], word[i]
                bad = 1
            }
        }
    }
    exit bad
}
' "${files[@]}" >&2 && exit 0
echo "include fence: the includes above are refused" >&2
exit 1
