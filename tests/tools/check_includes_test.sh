#!/usr/bin/env bash
# The include fence on small trees: each case writes one file with one include and expects the check to
# pass or to refuse it with its reason; then the declared dependencies of a small subsystem. The last
# case checks the project's own tree.
set -uo pipefail
check=${1:?usage: check_includes_test.sh CHECK_SCRIPT PROJECT_ROOT}
project=${2:?usage: check_includes_test.sh CHECK_SCRIPT PROJECT_ROOT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

# file | include line | expected: ok, or the words the refusal must contain
cases=(
    'src/navigator/list.cpp|#include "navigator/detail/folder_read.h"|ok'
    'tests/navigator/list_test.cpp|#include "navigator/detail/listing_order.h"|ok'
    'src/discovery/engines.cpp|#include "navigator/list.h"|ok'
    'src/discovery/engines.cpp|#include <nlohmann/json.hpp>|ok'
    'src/navigator/detail/folder_read.cpp|#include "detail_names.h"|ok'
    'src/discovery/engines.cpp|#include "navigator/detail/folder_read.h"|reaches into the detail/ headers of navigator'
    'src/app/commands.cpp|  #  include <extension_host/detail/record_reader.h>|reaches into the detail/ headers of extension_host'
    'tests/projects/commands_test.cpp|#include "work_groups/detail/x.h"|reaches into the detail/ headers of work_groups'
    'bench/navigator_bench.cpp|#include "navigator/detail/populated.h"|reaches into the detail/ headers of navigator'
    'src/discovery/engines.cpp|#include "../navigator/list.h"|climbs out of its folder'
    'tests/projects/legacy_test.cpp|#include "../work_groups/call_command.h"|climbs out of its folder'
    'src/navigator/list.cpp|#include "navigator/../discovery/discovery.h"|climbs out of its folder'
    'src/navigator/list.cpp|#include <..>|climbs out of its folder'
    # "./" and repeated "/" resolve to the same file, at any place in the path.
    'src/discovery/engines.cpp|#include "./navigator/detail/folder_read.h"|reaches into the detail/ headers of navigator'
    'src/discovery/engines.cpp|#include "navigator//detail/folder_read.h"|reaches into the detail/ headers of navigator'
    'src/discovery/engines.cpp|#include ".//navigator/./detail//folder_read.h"|reaches into the detail/ headers of navigator'
    'src/discovery/engines.cpp|#include <navigator/parts/detail/x.h>|reaches into the detail/ headers of navigator'
    'src/discovery/engines.cpp|#include_next "navigator/detail/folder_read.h"|reaches into the detail/ headers of navigator'
    'src/navigator/list.cpp|#include "./detail/folder_read.h"|ok'
    'src/navigator/list.cpp|#include "navigator//detail/folder_read.h"|ok'
    'src/discovery/engines.cpp|#include "/src/navigator/detail/folder_read.h"|names a file by an absolute path'
    'src/discovery/engines.cpp|#include NAVIGATOR_HEADER|#include of a macro cannot be checked'
)

for entry in "${cases[@]}"; do
    IFS='|' read -r file line expected <<<"$entry"
    tree="$work/tree"
    rm -rf "$tree"
    mkdir -p "$tree/$(dirname "$file")"
    printf '%s\n\nint x;\n' "$line" >"$tree/$file"
    output=$(bash "$check" "$tree" 2>&1)
    status=$?
    if [ "$expected" = ok ]; then
        if [ $status -ne 0 ]; then
            echo "FAIL: $file with '$line' was refused: $output"
            failures=$((failures + 1))
            continue
        fi
    elif [ $status -eq 0 ] || [[ "$output" != *"$file:1: "*"$expected"* ]]; then
        echo "FAIL: $file with '$line' should be refused ($expected); status $status, output: $output"
        failures=$((failures + 1))
        continue
    fi
    passed=$((passed + 1))
done

# The named files only: a refused include elsewhere in the tree is not reported.
tree="$work/tree"
rm -rf "$tree"
mkdir -p "$tree/src/a" "$tree/src/b"
echo '#include "../b/x.h"' >"$tree/src/a/bad.cpp"
echo '#include "b/x.h"' >"$tree/src/a/good.cpp"
if bash "$check" "$tree" src/a/good.cpp && ! bash "$check" "$tree" src/a/bad.cpp 2>/dev/null; then
    passed=$((passed + 1))
else
    echo "FAIL: the check of named files looked at other files"
    failures=$((failures + 1))
fi

# A subsystem's declared dependencies: each one is included by at least one of its files.
rm -rf "$tree"
mkdir -p "$tree/src/a"
printf 'qf_subsystem(a\n    SOURCES x.cpp\n    DEPS common b\n    LIBRARIES ${CMAKE_DL_LIBS})\n' >"$tree/src/a/CMakeLists.txt"
echo '#include "common/x.h"' >"$tree/src/a/x.cpp"
output=$(bash "$check" "$tree" 2>&1)
status=$?
if [ $status -ne 0 ] && [[ "$output" == *"a declares a dependency on b that none of its files includes"* ]] \
    && [[ "$output" != *"dependency on common"* ]]; then
    passed=$((passed + 1))
else
    echo "FAIL: an unused dependency was not refused alone; status $status, output: $output"
    failures=$((failures + 1))
fi
mkdir -p "$tree/src/a/detail"
echo '#include "./b//y.h"' >"$tree/src/a/detail/y.h"
if output=$(bash "$check" "$tree" 2>&1); then
    passed=$((passed + 1))
else
    echo "FAIL: a dependency included from a subfolder was refused: $output"
    failures=$((failures + 1))
fi

if output=$(bash "$check" "$project" 2>&1); then
    passed=$((passed + 1))
else
    echo "FAIL: the project's own tree: $output"
    failures=$((failures + 1))
fi

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]
