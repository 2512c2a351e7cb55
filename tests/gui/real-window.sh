#!/usr/bin/env bash
# Uses the built window as a person would, in a real X server (Xvfb): types the
# two paths, presses Alt+G, answers "Overwrite?" from the keyboard, and checks
# the reports on disk and the folder handed to the desktop's opener, which is a
# stub here; then starts a job on a large generated log, stops it with Escape
# (the Cancel button's key) and runs another; last, a run with the statistics
# (checked for a new user) shows its results, a product is picked in the table
# and the window is grabbed. HOME and the XDG folders are temporary; nothing
# real is touched.
# usage: real-window.sh ZKVLOGREADER REPORT_LOG ZKVLOGGEN
set -euo pipefail
# shellcheck source=../../scripts/private-display.sh
source "$(dirname "$0")/../../scripts/private-display.sh"
program=$1
example_log=$2
generator=$3

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    local status=$?
    stop_window_and_display
    if [ "$status" -ne 0 ] && [ -f "$work/app.log" ]; then
        echo "--- output of the program:" >&2
        cat "$work/app.log" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# wait_for WHAT SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local what=$1 limit=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
        sleep 0.1
    done
}

# Prints the id of the visible window whose whole title matches the regex.
find_window() {
    timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}
no_window() {
    ! xdotool search --onlyvisible --name "$1" >/dev/null
}

mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/runtime" \
    "$work/bin" "$work/logs" "$work/out" "$work/first" "$work/again" "$work/results"
chmod 700 "$work/runtime"
cp "$example_log" "$work/logs/report.log"
log=$work/logs/report.log
out=$work/out
reports=(report_Summary.txt report_UsageOverTime.csv report_UsageDuration.csv
    report_TotalDuration.csv)

# The desktop's opener: records what it was asked to open, opens nothing.
opened=$work/opened
cat >"$work/bin/xdg-open" <<'STUB'
#!/bin/sh
printf '%s\n' "$*" >>"$ZKV_OPENED"
STUB
chmod +x "$work/bin/xdg-open"
: >"$opened"

start_private_display "$work" "$work/xvfb.log" || fail "timed out waiting for Xvfb to report its display"

unset BROWSER DEFAULT_BROWSER XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORM
HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime ZKV_OPENED=$opened \
    PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb \
    "$program" >"$work/app.log" 2>&1 &
app_pid=$!

main=$(find_window '^ZKV Log Reader 1\.1\.0$')
[ -n "$main" ] || fail "the main window did not appear"
title=$(xdotool getwindowname "$main")
[ "$title" = "ZKV Log Reader 1.1.0" ] || fail "window title is '$title'"
icons=$(xprop -id "$main" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' || true)
for size in 16 32; do
    grep -qF "Icon ($size x $size)" <<<"$icons" || fail "no ${size}x$size window icon: $icons"
done

focus() {
    timeout 10 xdotool windowfocus --sync "$1" || fail "could not focus window $1"
}
times_opened() {
    wc -l <"$opened"
}
opened_times() {
    [ "$(times_opened)" -eq "$1" ]
}
all_reports_exist() {
    no_window '^Error$' || fail "an Error box appeared"
    local name
    for name in "${reports[@]}"; do
        [ -s "$out/$name" ] || return 1
    done
}

# First run: the labels' mnemonics reach the fields, Alt+G generates.
focus "$main"
xdotool key alt+l
xdotool type --delay 20 "$log"
xdotool key alt+o
xdotool type --delay 20 "$out"
xdotool key alt+g
wait_for "the four reports" 30 all_reports_exist
wait_for "the folder to be opened" 10 opened_times 1
[ "$(head -n 1 "$opened")" = "file://$out" ] || fail "opened '$(head -n 1 "$opened")'"
no_window '^Overwrite\?$' || fail "asked to overwrite although nothing existed"
for name in "${reports[@]}"; do
    cp "$out/$name" "$work/first/$name"
    printf 'stale\r\n' >"$out/$name"
done

still_stale() {
    local name
    for name in "${reports[@]}"; do
        [ "$(cat "$out/$name")" = $'stale\r' ] || fail "$name was written after answering No"
    done
}

# Second run: Return takes the default answer, No.
focus "$main"
xdotool key alt+g
question=$(find_window '^Overwrite\?$')
[ -n "$question" ] || fail "no overwrite question"
focus "$question"
xdotool key Return
wait_for "the question to close" 10 no_window '^Overwrite\?$'
still_stale

# Third run: Alt+Y answers Yes and the reports are written again.
focus "$main"
xdotool key alt+g
question=$(find_window '^Overwrite\?$')
[ -n "$question" ] || fail "no overwrite question the second time"
still_stale
opened_times 1 || fail "the folder was opened after answering No"
focus "$question"
xdotool key alt+y
wait_for "the folder to be opened again" 30 opened_times 2
[ "$(sed -n 2p "$opened")" = "file://$out" ] || fail "opened '$(sed -n 2p "$opened")'"
for name in "${reports[@]}"; do
    cmp -s "$work/first/$name" "$out/$name" || fail "$name was not rewritten after Yes"
done
kill -0 "$app_pid" 2>/dev/null || fail "the program ended by itself"

# Fourth run: a log that takes a while; Escape stops it and nothing of it is
# left. The window takes the next run only once the job has ended. The log is
# large enough that the job is still at work when Escape comes, two seconds
# in, on an idle machine too (40 MB were sometimes written by then).
"$generator" --format report --size 120M --seed 4 "$work/logs/big.log"
focus "$main"
xdotool key alt+l ctrl+a
xdotool type --delay 10 "$work/logs/big.log"
xdotool key alt+g
sleep 2
xdotool key Escape
sleep 1
focus "$main"
xdotool key alt+l ctrl+a
xdotool type --delay 10 "$log"
xdotool key alt+o ctrl+a
xdotool type --delay 10 "$work/again"
xdotool key alt+g
again_reports_exist() {
    no_window '^Error$' || fail "an Error box appeared"
    local name
    for name in "${reports[@]}"; do
        [ -s "$work/again/$name" ] || return 1
    done
}
wait_for "the reports of the run after the stopped one" 30 again_reports_exist
leftover=$(find "$out" -mindepth 1 -name 'big_*' -o -mindepth 1 -name '.*')
[ -z "$leftover" ] || fail "the stopped job left: $leftover"
for name in "${reports[@]}"; do
    cmp -s "$work/first/$name" "$out/$name" || fail "$name changed by the stopped job"
done
kill -0 "$app_pid" 2>/dev/null || fail "the program ended by itself"

# Fifth run: the statistics and the page come with the four reports, and the
# window grows to show the results without a second click.
results=$work/results
statistics_reports_exist() {
    no_window '^Error$' || fail "an Error box appeared"
    local name
    for name in "${reports[@]}" report_UsageStatistics.csv report_Concurrency.csv \
        report_Denials.csv report_Report.html; do
        [ -s "$results/$name" ] || return 1
    done
}
window_height() {
    xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'
}
results_shown() {
    [ "$(window_height)" -ge 600 ]
}
# The job before has ended once it opened its folder.
wait_for "the run after the stopped one to end" 30 opened_times 3
focus "$main"
xdotool key alt+o ctrl+a
xdotool type --delay 10 "$results"
xdotool key alt+g
wait_for "the statistics reports" 30 statistics_reports_exist
wait_for "the results to show" 10 results_shown
wait_for "the results' folder to be opened" 10 opened_times 4
[ "$(sed -n 4p "$opened")" = "file://$results" ] || fail "opened '$(sed -n 4p "$opened")'"
# Alt+U reaches the table; the grab is stable until Down picks the next product.
focus "$main"
xdotool key alt+u
sleep 1
xwd -id "$main" -silent -out "$work/first-product.xwd"
sleep 1
xwd -id "$main" -silent -out "$work/first-product-again.xwd"
cmp -s "$work/first-product.xwd" "$work/first-product-again.xwd" ||
    fail "the window kept changing before a product was picked"
xdotool key Down
sleep 1
xwd -id "$main" -silent -out "$work/second-product.xwd"
[ -s "$work/second-product.xwd" ] || fail "no screenshot"
! cmp -s "$work/first-product.xwd" "$work/second-product.xwd" ||
    fail "picking another product changed nothing in the window"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended by itself"
echo "real window: generate, No, Yes, a stopped job and the results behave"
