#!/usr/bin/env bash
# How fast two builds of zkvlogreader-cli run the same whole jobs: a generated
# log of each format (1 GB unless --size), analysed by CLI_A and CLI_B in
# turns, A then B, several times, the fastest run of each kept, with the ratio
# B / A. Before the timed runs, one run of each proves that both write the
# same reports. With --discard-reports the timed runs write their reports to
# /dev/null through links, so that the page cache's writes, which a guest's
# memory makes slow at some moments and quick at others, do not drown the
# difference. Not a test; not run by test.sh. The logs are generated here
# (by the generator of the Release build, or --generator) and removed after.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
gen=""
size=1G
formats="report isv"
runs=3
cli_args=""
discard=0

usage() {
    cat <<EOF2
usage: bench/compare-speed.sh [options] CLI_A CLI_B
  --build DIR        Release build whose generator makes the logs (default: build-bench)
  --generator PATH   the log generator to use instead
  --size S           log size (default: $size)
  --formats "F ..."  report, isv or both (default: "$formats")
  --runs N           timed runs of each program per log (default: $runs)
  --cli-args "A ..." further options of both jobs, e.g. "--statistics --html"
  --discard-reports  the timed runs write their reports to /dev/null
EOF2
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --generator) gen=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cli-args) cli_args=$2; shift 2 ;;
    --discard-reports) discard=1; shift ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -eq 2 ] || { usage >&2; exit 2; }
cli_a=$(realpath "$1")
cli_b=$(realpath "$2")

if [ -z "$gen" ]; then
    # shellcheck source=release-build.sh
    source "$here/release-build.sh"
    release_build "$build" "$root"
fi
timer=/usr/bin/time
[ -x "$timer" ] || { echo "needs $timer (apt-get install time)" >&2; exit 1; }

mkdir -p "$build"
work=$(mktemp -d "$build/compare-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=best-of.sh
source "$here/best-of.sh"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

read -r -a extra <<<"$cli_args"

printf '%-8s %10s %10s %8s %10s %10s\n' format "A s" "B s" "B/A" "A cpu s" "B cpu s"
for format in $formats; do
    log="$work/$format.log"
    "$gen" --format "$format" --size "$size" --seed 1 "$log" >&2
    mkdir -p "$work/a" "$work/b"
    "$cli_a" --force --quiet "${extra[@]}" "$log" "$work/a"
    "$cli_b" --force --quiet "${extra[@]}" "$log" "$work/b"
    if ! diff -r "$work/a" "$work/b" >/dev/null; then
        echo "$format: the two programs write different reports" >&2
        exit 1
    fi
    if [ "$discard" -eq 1 ]; then
        for report in "$work"/a/* "$work"/b/*; do
            ln -sf /dev/null "$report"
        done
    fi
    cat "$log" >/dev/null
    for _ in $(seq "$runs"); do
        timed_run "a-$format" "$cli_a" --force --quiet "${extra[@]}" "$log" "$work/a"
        echo "  $format A: $last_s s" >&2
        timed_run "b-$format" "$cli_b" --force --quiet "${extra[@]}" "$log" "$work/b"
        echo "  $format B: $last_s s" >&2
    done
    printf '%-8s %10s %10s %8s %10s %10s\n' "$format" "${best[a-$format]}" "${best[b-$format]}" \
        "$(ratio "${best[b-$format]}" "${best[a-$format]}")" "${cpu[a-$format]}" "${cpu[b-$format]}"
    rm -rf "$log" "$work/a" "$work/b"
done
