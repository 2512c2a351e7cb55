#!/usr/bin/env bash
# Measures the window during jobs on a large generated report log: the longest
# gap between repaints while a job runs (a timer asks for one every 16 ms), and
# how long Cancel takes at points of each stage. Not a test: it asserts
# nothing and is not run by test.sh. Builds a Release tree with the window
# (build-bench-gui) if needed; the log is generated, and removed afterwards
# unless it was given.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
source "$root/scripts/private-display.sh"
build="$root/build-bench-gui"
size=1G
log=""
platform=offscreen
crlf=0

usage() {
    cat <<USAGE
usage: bench/window-responsiveness.sh [options]

  --build DIR     Release build folder with the window (default: build-bench-gui)
  --size S        size of the generated report log (default: $size)
  --log FILE      measure this log instead of generating one (it is kept)
  --xvfb          run the window in an Xvfb server instead of offscreen
  --crlf          measure a copy of the log with CR LF line ends, which is read
                  into memory rather than mapped (the copy is removed afterwards)
USAGE
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --xvfb) platform=xcb; shift ;;
    --crlf) crlf=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DZKV_BUILD_BENCH=ON -DZKV_BUILD_GUI=ON >/dev/null
fi
cmake --build "$build" -j2 --target window_responsiveness zkvloggen >/dev/null

work=$(mktemp -d "$build/window-bench.XXXXXX")
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "$log" ]; then
    log=$work/big.log
    echo "generating a $size report log" >&2
    "$build/bench/zkvloggen" --format report --size "$size" "$log"
fi
if [ "$crlf" -eq 1 ]; then
    sed 's/$/\r/' "$log" >"$work/crlf.log"
    log=$work/crlf.log
fi
cat "$log" >/dev/null # into the page cache, as for the command-line benchmark

if [ "$platform" = xcb ]; then
    start_private_display "$work"
fi
mkdir -p "$work/home" "$work/runtime" "$work/bin" && chmod 700 "$work/runtime"
# The folder opener is started as on a desktop, but opens nothing.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
PATH="$work/bin:$PATH" HOME=$work/home XDG_DATA_HOME=$work/home XDG_CONFIG_HOME=$work/home \
    XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=$platform \
    "$build/bench/window_responsiveness" "$log" "$work/jobs" 2> >(grep -v propagateSizeHints >&2)
