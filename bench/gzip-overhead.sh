#!/usr/bin/env bash
# What reading a gzip-compressed log costs: for a generated log of each format,
# `gzip -dc` of its .gz, the job on the plain log and the job on the .gz, in
# turns, the fastest of several runs each, with CPU time and peak memory, and
# the load average before each format. Not a test; not run by test.sh.
# Generates the logs it needs (1 GB of each format by default, compressed with
# `gzip -6`) and removes them afterwards unless --keep is given.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
size=1G
formats="report isv"
runs=3
keep=0

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help)
        echo "usage: bench/gzip-overhead.sh [--build DIR] [--size S] [--formats \"F ...\"] [--runs N] [--keep]"
        exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

# shellcheck source=release-build.sh
source "$here/release-build.sh"
release_build "$build" "$root"
timer=/usr/bin/time
[ -x "$timer" ] || { echo "needs $timer (apt-get install time)" >&2; exit 1; }
command -v gzip >/dev/null || { echo "needs gzip" >&2; exit 1; }

work=$(mktemp -d "$build/gzip-overhead.XXXXXX")
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# shellcheck source=best-of.sh
source "$here/best-of.sh"
measure() { # name command...
    rm -rf "$work/out" && mkdir "$work/out"
    timed_run "$@"
    echo "  $1: $last_s s, CPU $last_cpu s, $((last_kb / 1024)) MiB" >&2
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '%-7s %5s %7s %6s %9s %6s %6s %9s %6s %6s %9s %6s %6s %s\n' format size "gz MB" \
    "dc s" "dc CPU s" "dc MiB" "plain s" "plain CPU" "MiB" ".gz s" ".gz CPU" "MiB" "ratio" "load"
for format in $formats; do
    log="$work/$format-$size.log"
    "$gen" --format "$format" --size "$size" "$log" >&2
    gzip -6 -c "$log" >"$log.gz"
    cat "$log" "$log.gz" >/dev/null
    load=$(cut -d ' ' -f 1-3 /proc/loadavg)
    best=() cpu=() rss=()
    for ((i = 0; i < runs; i++)); do
        measure dc sh -c 'gzip -dc "$1" >/dev/null' sh "$log.gz"
        measure plain "$cli" --force --quiet "$log" "$work/out"
        measure gz "$cli" --force --quiet "$log.gz" "$work/out"
    done
    printf '%-7s %5s %7s %6s %9s %6s %6s %9s %6s %6s %9s %6s %6s %s\n' "$format" "$size" \
        "$(($(stat -c %s "$log.gz") / 1000000))" \
        "${best[dc]}" "${cpu[dc]}" "$((rss[dc] / 1024))" \
        "${best[plain]}" "${cpu[plain]}" "$((rss[plain] / 1024))" \
        "${best[gz]}" "${cpu[gz]}" "$((rss[gz] / 1024))" \
        "$(ratio "${best[gz]}" "${best[plain]}")" "$load"
    rm -f "$log" "$log.gz"
done
