#!/usr/bin/env bash
# The package list of ./dev setup on a fresh Debian machine: apt resolves it (without recommended packages,
# as ./dev setup installs) against an empty package database, and the set it would install holds the
# package of every program that ./dev run and ./dev test call. A nodejs that only suggests npm, or a tool
# that only a recommendation brought, shows here. Read from this machine's package lists: no download.
#   debian_packages_test.sh deps/debian-packages.txt
set -euo pipefail
list=$1
if ! command -v apt-get >/dev/null || [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e '^lock$' -e '^partial$' || true)" ]; then
    echo "skipped: no apt package lists on this machine"
    exit 77
fi

# The program, and the Debian package that has it.
needed=(
    "cmake cmake" "ninja ninja-build" "c++ g++" "pkg-config pkg-config" "ccache ccache" "git git"
    "clang-format clang-format" "python3 python3" "node nodejs" "npm npm" "ca-certificates ca-certificates"
    "xvfb-run xvfb" "xauth xauth" "chromium chromium" "dbus-daemon dbus-daemon" "gdbus libglib2.0-bin"
    "desktop-file-validate desktop-file-utils" "appstreamcli appstream" "file file" "dpkg-shlibdeps dpkg-dev"
    "rclone rclone" "minisign minisign" "trash-put trash-cli" "updatedb plocate" "unzip unzip"
    "bsdtar libarchive-tools" "xclip xclip" "espeak-ng espeak-ng" "sox sox" "pulseaudio pulseaudio"
    "paplay pulseaudio-utils" "time time"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/status"
mapfile -t packages < <(sed 's/#.*//' "$list" | awk 'NF { print $1 }')
if ! apt-get install -s -qq --no-install-recommends -o Dir::State::status="$work/status" \
    -o Debug::NoLocking=1 "${packages[@]}" >"$work/plan" 2>&1; then
    echo "FAIL: apt cannot resolve the list on an empty system:"
    cat "$work/plan"
    exit 1
fi
failed=0
for entry in "${needed[@]}"; do
    read -r program package <<<"$entry"
    if ! grep -q "^Inst $package " "$work/plan"; then
        echo "FAIL: $program: a fresh machine would not get $package"
        failed=1
    fi
done
echo "$(grep -c '^Inst ' "$work/plan") packages on a fresh machine"
exit $failed
