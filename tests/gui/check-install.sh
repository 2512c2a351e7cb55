#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks the desktop
# integration: both programs, the menu entry, one icon per theme size, and the
# README where the Help menu looks for it, with everything it links to.
# usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for program in zkvlogreader zkvlogreader-cli; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
done

entry=$prefix/share/applications/zkvlogreader.desktop
if [ -f "$entry" ]; then
    for line in 'Type=Application' 'Name=ZKV Log Reader' 'Exec=zkvlogreader' \
        'Icon=zkvlogreader' 'Terminal=false'; do
        grep -qxF "$line" "$entry" || fail "$entry lacks the line $line"
    done
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
    else
        fail "desktop-file-validate is not installed (desktop-file-utils)"
    fi
else
    fail "share/applications/zkvlogreader.desktop is missing"
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() {
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ printf "%dx%d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}
for size in 16 32 48 128; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/zkvlogreader.png
    if [ ! -f "$icon" ]; then
        fail "hicolor ${size}x${size} icon is missing"
    elif [ "$(png_size "$icon")" != "${size}x${size}" ]; then
        fail "hicolor ${size}x${size} icon is $(png_size "$icon")"
    fi
done

# The Help menu opens <program's folder>/../share/doc/zkvlogreader/README.md.
sources=$(cd "$(dirname "$0")/../.." && pwd)
docs=$prefix/bin/../share/doc/zkvlogreader
if [ ! -f "$docs/README.md" ]; then
    fail "share/doc/zkvlogreader/README.md is missing"
else
    cmp -s "$sources/README.md" "$docs/README.md" || fail "the installed README differs from the sources'"
    # Every relative link and image of the README must resolve in the installed folder.
    links=$(grep -o '](\([^)]*\))' "$docs/README.md" | sed 's/^](//; s/)$//; s/#.*//' |
        grep -v -e '^[a-z]*:' -e '^$' || true)
    [ -n "$links" ] || fail "found no relative link in the README (the screenshot at least)"
    for link in $links; do
        [ -f "$docs/$link" ] || fail "the README links to $link, which is not installed"
    done
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "installed tree complete"
