#!/usr/bin/env bash
# Takes docs/report.png: the HTML report of a week of a busy server (zkvloggen
# --rhythm: working days, quiet nights and weekend), rendered by headless
# Chromium with a fresh profile (a developer tool; no test needs it).
# usage: scripts/report-screenshot.sh [CLI [ZKVLOGGEN]]
#        (default: build/cli/zkvlogreader-cli and build/bench/zkvloggen)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${1:-$root/build/cli/zkvlogreader-cli}")
generator=${2:-$root/build/bench/zkvloggen}
[ -x "$cli" ] || { echo "no command-line tool at $cli: build first" >&2; exit 1; }
[ -x "$generator" ] || { echo "no zkvloggen at $generator: build it first" >&2; exit 1; }
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "chromium is missing: apt-get install chromium" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" "$work/profile"
# A relative path, so that the page names the log and not this machine's folders.
"$generator" --rhythm --days 7 "$work/week.log"
(cd "$work" && "$cli" --html --quiet --force week.log out)
"$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" --hide-scrollbars --window-size=1000,1500 \
    --screenshot="$root/docs/report.png" "file://$work/out/week_Report.html" 2>/dev/null
echo "wrote docs/report.png"
