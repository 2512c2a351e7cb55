#!/usr/bin/env bash
# Builds the Debian package as a user would (a Release tree of the sources and
# `cpack -G DEB`) and checks it: its name and control fields, that Depends names
# exactly the packages of the libraries the programs link plus the Qt platform
# plugins, its files and their modes. Then installs it with dpkg into a
# throwaway root that knows this machine's installed packages (so every
# dependency must be met by them, and no file may clash with theirs), runs both
# installed programs, and removes it again. The Release tree stays in WORK_DIR,
# so a later run builds only what changed.
# usage: check-package.sh SOURCE_DIR WORK_DIR VERSION CLI_CASE_DIR
set -euo pipefail
# shellcheck source=../../scripts/private-display.sh
source "$(dirname "$0")/../../scripts/private-display.sh"
sources=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
version=$3
case_dir=$4

tree=$work/release
packages=$work/packages
root=$work/root
scratch=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    local status=$?
    stop_window_and_display
    if [ "$status" -ne 0 ] && [ -f "$scratch/app.log" ]; then
        echo "--- output of the installed window:" >&2
        cat "$scratch/app.log" >&2
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
fatal() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in dpkg-deb dpkg-shlibdeps cpack readelf ldd; do
    command -v "$tool" >/dev/null || fatal "$tool is missing (dpkg-dev, cmake, binutils)"
done

# --- The package, as the README says to make it.
cmake -S "$sources" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$scratch/configure.log" ||
    { cat "$scratch/configure.log" >&2; fatal "the Release tree did not configure"; }
cmake --build "$tree" >"$scratch/build.log" 2>&1 ||
    { tail -n 40 "$scratch/build.log" >&2; fatal "the Release tree did not build"; }
rm -rf "$packages"
(cd "$tree" && cpack -G DEB -B "$packages") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fatal "cpack -G DEB failed"; }
# CPack only warns when it cannot work out the dependencies.
if grep -i 'warning' "$scratch/cpack.log" >&2; then
    fail "cpack warned"
fi

arch=$(dpkg --print-architecture)
deb=$packages/zkvlogreader_${version}_${arch}.deb
made=$(cd "$packages" && ls -- *.deb 2>/dev/null || true)
[ "$made" = "$(basename "$deb")" ] || fatal "cpack made '$made', not $(basename "$deb")"

# --- Control fields.
field() {
    dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = zkvlogreader ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Recommends)" = xdg-utils ] || fail "Recommends is '$(field Recommends)'"
description=$(field Description)
[ "$(head -n 1 <<<"$description")" = "usage reports from the logs of a ZKV license server" ] ||
    fail "the Description's summary is '$(head -n 1 <<<"$description")'"
[ "$(wc -l <<<"$description")" -gt 1 ] || fail "the Description has no long text"

# --- Files and modes. Directories are drwxr-xr-x, programs -rwxr-xr-x, the
# rest -rw-r--r--, all owned by root.
dpkg-deb -c "$deb" >"$scratch/contents"
docs=./usr/share/doc/zkvlogreader
expected_files="./usr/bin/zkvlogreader
./usr/bin/zkvlogreader-cli
./usr/share/applications/zkvlogreader.desktop
$docs/ARCHITECTURE.md
$docs/README.md
$docs/docs/report.png
$docs/docs/screenshot.png
./usr/share/icons/hicolor/128x128/apps/zkvlogreader.png
./usr/share/icons/hicolor/16x16/apps/zkvlogreader.png
./usr/share/icons/hicolor/32x32/apps/zkvlogreader.png
./usr/share/icons/hicolor/48x48/apps/zkvlogreader.png"
files=$(awk '$1 !~ /^d/ { print $6 }' "$scratch/contents" | LC_ALL=C sort)
[ "$files" = "$(LC_ALL=C sort <<<"$expected_files")" ] ||
    fail "the package's files differ: $(diff <(LC_ALL=C sort <<<"$expected_files") <(echo "$files") |
        sed -n 's/^< /missing /p; s/^> /extra /p' | paste -sd ' ')"
while read -r mode owner _ _ _ path _; do
    case $mode in
    d*) want=drwxr-xr-x ;;
    *) case $path in
        ./usr/bin/*) want=-rwxr-xr-x ;;
        *) want=-rw-r--r-- ;;
        esac ;;
    esac
    [ "$mode" = "$want" ] || fail "$path is $mode, not $want"
    [ "$owner" = root/root ] || fail "$path is owned by $owner"
done <"$scratch/contents"

# --- Install into the throwaway root. It gets this machine's list of installed
# packages and their files, but not their triggers or scripts.
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
cp /var/lib/dpkg/info/*.list "$root/var/lib/dpkg/info/"
: >"$root/var/lib/dpkg/available"
dpkg_root() {
    dpkg --root="$root" --log="$root/var/log/dpkg.log" "$@"
}
installed_by=
if [ "$(id -u)" -eq 0 ]; then
    dpkg_root -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log" >&2; fatal "dpkg could not install the package"; }
    installed_by=dpkg
else
    echo "not root: unpacking with dpkg-deb -x instead of installing with dpkg" >&2
    dpkg-deb -x "$deb" "$root"
fi

# --- Dependencies: every library a program links names its package in
# Depends, and Depends names nothing else but the Qt platform plugins, which
# Qt loads at run time.
owner_of() { # the package that holds a library file, with or without merged /usr
    local path=$1 found
    for candidate in "$path" "${path#/usr}" "/usr$path"; do
        if found=$(dpkg-query -S "$candidate" 2>/dev/null); then
            echo "${found%%:*}"
            return 0
        fi
    done
    return 1
}
needed=()
for program in zkvlogreader zkvlogreader-cli; do
    binary=$root/usr/bin/$program
    [ -x "$binary" ] || fatal "$program was not installed"
    while read -r soname; do
        # The dynamic loader is named by its path in ldd's list; libc6 holds it.
        case $soname in ld-linux*) continue ;; esac
        path=$(ldd "$binary" | awk -v lib="$soname" '$1 == lib { print $3 }')
        [ -n "$path" ] && [ "$path" != "not" ] || { fail "$program: $soname is not found"; continue; }
        package=$(owner_of "$path") || { fail "$program: no package holds $path"; continue; }
        needed+=("$package")
    done < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
depends=$(field Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' | grep -v '^$' | LC_ALL=C sort -u)
wanted=$(printf '%s\n' "${needed[@]}" qt6-qpa-plugins | LC_ALL=C sort -u)
[ "$depends" = "$wanted" ] ||
    fail "Depends is '$(tr '\n' ' ' <<<"$depends")', the programs need '$(tr '\n' ' ' <<<"$wanted")'"
for package in libqt6core6 libqt6gui6 libqt6widgets6 libc6 libstdc++6 zlib1g; do
    grep -qxF "$package" <<<"$depends" || fail "Depends does not name $package"
done
# Boost.Date_Time is header-only where the programs use it; should they come to
# link its library, its package must be named.
if readelf -d "$root/usr/bin/zkvlogreader" "$root/usr/bin/zkvlogreader-cli" | grep -q 'libboost_'; then
    grep -q '^libboost-' <<<"$depends" || fail "a program links Boost, Depends does not name it"
fi

# --- The installed files.
cmp -s "$sources/README.md" "$root/$docs/README.md" || fail "the packaged README differs"
cmp -s "$sources/resources/zkvlogreader.desktop" "$root/usr/share/applications/zkvlogreader.desktop" ||
    fail "the packaged desktop entry differs"
if ! desktop-file-validate "$root/usr/share/applications/zkvlogreader.desktop"; then
    fail "desktop-file-validate rejects the packaged entry"
fi

# --- The command line, run from the installed root on a fixture with known reports.
cli=$root/usr/bin/zkvlogreader-cli
[ "$("$cli" --version)" = "zkvlogreader-cli $version" ] || fail "--version says '$("$cli" --version)'"
mkdir "$scratch/run" "$scratch/run/out"
cp "$case_dir/server.log" "$scratch/run/server.log"
(cd "$scratch/run" && "$cli" server.log out >"$scratch/cli.out" 2>"$scratch/cli.err") ||
    fail "the installed command line failed: $(cat "$scratch/cli.err")"
for report in server_Summary.txt server_UsageOverTime.csv server_UsageDuration.csv \
    server_TotalDuration.csv; do
    cmp -s "$case_dir/$report" "$scratch/run/out/$report" ||
        fail "the installed command line wrote another $report"
done

# --- The window, run from the installed root in a real X server: it shows,
# and F1 hands the installed README to the desktop's opener (a stub here).
wait_for() {
    local what=$1 limit=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fatal "timed out waiting for $what"
        sleep 0.1
    done
}
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime" \
    "$scratch/bin"
chmod 700 "$scratch/runtime"
opened=$scratch/opened
: >"$opened"
cat >"$scratch/bin/xdg-open" <<'STUB'
#!/bin/sh
printf '%s\n' "$*" >>"$ZKV_OPENED"
STUB
chmod +x "$scratch/bin/xdg-open"
start_private_display "$scratch" "$scratch/xvfb.log" ||
    fatal "timed out waiting for Xvfb to report its display"
unset BROWSER DEFAULT_BROWSER XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORM
HOME=$scratch/home XDG_DATA_HOME=$scratch/data \
    XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache \
    XDG_RUNTIME_DIR=$scratch/runtime ZKV_OPENED=$opened PATH="$scratch/bin:$PATH" \
    QT_QPA_PLATFORM=xcb "$root/usr/bin/zkvlogreader" >"$scratch/app.log" 2>&1 &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^ZKV Log Reader $version\$" |
    head -n 1 || true)
[ -n "$window" ] || fatal "the installed window did not appear"
timeout 10 xdotool windowfocus --sync "$window" || fatal "could not focus the installed window"
xdotool key F1
opened_once() {
    [ "$(wc -l <"$opened")" -eq 1 ]
}
wait_for "F1 to open the README" 20 opened_once
[ "$(cat "$opened")" = "file://$root/usr/share/doc/zkvlogreader/README.md" ] ||
    fail "F1 opened '$(cat "$opened")'"
kill -0 "$app_pid" 2>/dev/null || fail "the installed window ended by itself"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

# --- Removal leaves nothing of the package behind.
if [ "$installed_by" = dpkg ]; then
    dpkg_root -r zkvlogreader >"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log" >&2; fail "dpkg could not remove the package"; }
    left=$(find "$root" -path "$root/var" -prune -o -type f -print)
    [ -z "$left" ] || fail "removing the package left: $left"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb") complete${installed_by:+, installed and removed with dpkg}"
