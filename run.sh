#!/usr/bin/env bash
# Builds the Release tree and opens the window; with LOG OUTDIR runs the
# command-line tool on them instead.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZKV_BUILD_GUI=ON >/dev/null
cmake --build build

if [ $# -eq 2 ]; then
    exec build/cli/zkvlogreader-cli "$1" "$2"
elif [ $# -ne 0 ]; then
    echo "usage: ./run.sh [LOGFILE OUTDIR]" >&2
    exit 2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display available: analysing examples/report.log into ./out/ instead."
    mkdir -p out
    exec build/cli/zkvlogreader-cli --force examples/report.log out
fi
exec build/app/zkvlogreader
