#!/usr/bin/env bash
# What writing the HTML report adds to a job with the usage statistics: the
# same log analysed with --statistics and with --html, alternately, the
# fastest of several runs each, with peak memory. Not a test; not run by
# test.sh. Generates the logs it needs (1 GB of each format by default) and
# removes them afterwards unless --keep is given.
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
        echo "usage: bench/html-overhead.sh [--build DIR] [--size S] [--formats \"F ...\"] [--runs N] [--keep]"
        exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

# shellcheck source=release-build.sh
source "$here/release-build.sh"
release_build "$build" "$root"
timer=/usr/bin/time
[ -x "$timer" ] || { echo "needs $timer (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "$build/html-overhead.XXXXXX")
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# The page's size in page_bytes.
# shellcheck source=best-of.sh
source "$here/best-of.sh"
run_once() { # option log
    local out="$work/out"
    rm -rf "$out" && mkdir "$out"
    timed_run "$1" "$cli" --force --quiet "$1" "$2" "$out"
    if [ "$1" = --html ]; then
        page_bytes=$(stat -c %s "$out"/*_Report.html)
    fi
    echo "  $(basename "$2") $1: $last_s s, CPU $last_cpu s, $((last_kb / 1024)) MiB" >&2
}

printf '%-7s %5s %6s %7s %7s %6s %7s %7s %7s %7s %8s\n' format size "stat s" "CPU s" \
    "RSS MiB" "html s" "CPU s" "RSS MiB" "ratio" "CPU rat" "page KB"
for format in $formats; do
    log="$work/$format-$size.log"
    "$gen" --format "$format" --size "$size" "$log" >&2
    cat "$log" >/dev/null
    best=() cpu=() rss=()
    for ((i = 0; i < runs; i++)); do
        run_once --statistics "$log"
        run_once --html "$log"
    done
    printf '%-7s %5s %6s %7s %7s %6s %7s %7s %7s %7s %8s\n' "$format" "$size" \
        "${best[--statistics]}" "${cpu[--statistics]}" "$((rss[--statistics] / 1024))" \
        "${best[--html]}" "${cpu[--html]}" "$((rss[--html] / 1024))" \
        "$(awk -v a="${best[--html]}" -v b="${best[--statistics]}" 'BEGIN { printf "%.3f", a / b }')" \
        "$(awk -v a="${cpu[--html]}" -v b="${cpu[--statistics]}" 'BEGIN { printf "%.3f", a / b }')" \
        "$((page_bytes / 1000))"
    rm -f "$log"
done
