#!/usr/bin/env bash
# Takes docs/screenshot.png: starts the window in a private Xvfb with a
# temporary home, generates the reports with the statistics of a week of a
# busy server (zkvloggen --rhythm: working days, quiet nights and weekend)
# (relative paths, so that the fields show no temporary folder), picks a
# product in the results and grabs the window with ImageMagick's import (a
# developer tool that the script installs; no test needs it).
# usage: scripts/screenshot.sh [PROGRAM [ZKVLOGGEN]]
#        (default: build/app/zkvlogreader and build/bench/zkvloggen)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/private-display.sh"
program=${1:-$root/build/app/zkvlogreader}
generator=${2:-$root/build/bench/zkvloggen}
[ -x "$program" ] || { echo "no program at $program: build first" >&2; exit 1; }
[ -x "$generator" ] || { echo "no zkvloggen at $generator: build it first" >&2; exit 1; }
program=$(realpath "$program") # the program starts in the temporary folder
source "$root/scripts/deps.sh"
command -v import >/dev/null || ensure_packages imagemagick

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    stop_window_and_display
    rm -rf "$work"
}
trap cleanup EXIT

start_private_display "$work"

mkdir -p "$work/runtime" "$work/logs" "$work/zkv-reports" "$work/bin" && chmod 700 "$work/runtime"
"$generator" --rhythm --days 7 "$work/logs/week.log"
# No file browser opens the folder over the window.
printf '#!/bin/sh\n' >"$work/bin/xdg-open" && chmod +x "$work/bin/xdg-open"
(cd "$work" && HOME=$work XDG_DATA_HOME=$work XDG_CONFIG_HOME=$work XDG_RUNTIME_DIR=$work/runtime \
    PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb exec "$program" >/dev/null 2>&1) &
app_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^ZKV Log Reader' | head -n 1)
timeout 10 xdotool windowfocus --sync "$window"
xdotool key alt+l
xdotool type --delay 10 'logs/week.log'
xdotool key alt+o
xdotool type --delay 10 'zkv-reports'
xdotool key alt+g
for _ in $(seq 1200); do
    [ -s "$work/zkv-reports/week_Report.html" ] && break
    sleep 0.1
done
sleep 1
# The third, the solver: turned users away in the busiest hours, and the
# batch account's jobs by night.
xdotool key alt+r Down Down
sleep 1 # let the last repaint land before the grab
timeout 30 import -window "$window" "$root/docs/screenshot.png"
echo "wrote docs/screenshot.png"
