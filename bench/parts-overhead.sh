#!/usr/bin/env bash
# What reading the logs of a server as several rotated parts costs: the
# generator writes a log of each format with a working week's rhythm, once
# whole and once rotated into parts (each report-log part after the first
# beginning with the header line and events without a year, the newest
# ending inside a line, as a server leaves them); the job is timed on the
# whole log and on the parts given oldest first, in turns, the fastest of
# several runs each. The reports of the parts must be those of the whole
# log, byte for byte, but for the Summary's lines that name the logs: the
# script checks and says so. The parts are all plain, or with --gzip all
# compressed (gzip -6), and then `gzip -dc` of them is timed too. With
# --discard-reports the timed jobs write their reports to /dev/null through
# links, so that the page cache's writes (which a guest's memory makes slow
# at some moments and quick at others) do not drown what the parts cost; the
# comparison then comes from one more run of each, written to the disk. Not a
# test; not run by test.sh. The logs are generated here and removed afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
size=1G
formats="report isv"
parts=10
runs=2
compress=0
discard=0

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --parts) parts=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --gzip) compress=1; shift ;;
    --discard-reports) discard=1; shift ;;
    -h | --help)
        echo "usage: bench/parts-overhead.sh [--build DIR] [--size S] [--formats \"F ...\"] [--parts N] [--runs N] [--gzip] [--discard-reports]"
        exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

# shellcheck source=release-build.sh
source "$here/release-build.sh"
release_build "$build" "$root"
timer=/usr/bin/time
[ -x "$timer" ] || { echo "needs $timer (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "$build/parts-overhead.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=rotated-parts.sh
source "$here/rotated-parts.sh"

# shellcheck source=best-of.sh
source "$here/best-of.sh"
measure() { # name command...
    timed_run "$@"
    echo "  $1: $last_s s" >&2
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# The reports of a folder, the Summary without the lines that name the logs.
fingerprint() { # dir
    local f
    for f in "$1"/*; do
        case $f in
        *_Summary.txt) awk 'NR == 1 || names_done { print; next } /^\r?$/ { names_done = 1; print }' "$f" | md5sum ;;
        *) md5sum <"$f" ;;
        esac
    done
}

# shellcheck source=report-names.sh
source "$here/report-names.sh"
# A folder whose reports of base "whole" are links to /dev/null.
discarding_folder() { # dir format
    local name
    rm -rf "$1" && mkdir "$1"
    while read -r name; do
        ln -s /dev/null "$1/$name"
    done < <(report_names whole.log "$2")
}

echo "$parts parts; cores (nproc): $(nproc)$([ "$discard" = 1 ] && echo "; reports to /dev/null")"
printf '%-7s %5s %6s %9s %9s %7s %9s %9s %s\n' format size parts "whole s" "parts s" ratio \
    "gzip -dc s" ".gz ratio" same
for format in $formats; do
    log="$work/whole.log"
    "$gen" --format "$format" --size "$size" --rhythm "$log"
    rotated_parts "$work/parts" "$parts" --format "$format" --size "$size" --rhythm
    if [ "$compress" = 1 ]; then compress_parts; else decompress_parts; fi
    given=("${rotated[@]}")
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    rm -rf "$work/out-whole" "$work/out-parts" && mkdir "$work/out-whole" "$work/out-parts"
    whole_out=$work/out-whole parts_out=$work/out-parts
    if [ "$discard" = 1 ]; then
        "$cli" --force --quiet "$log" "$work/out-whole"
        "$cli" --force --quiet --name whole "${given[@]}" "$work/out-parts"
        whole_out=$work/null-whole parts_out=$work/null-parts
    fi
    for _ in $(seq "$runs"); do
        if [ "$discard" = 1 ]; then
            discarding_folder "$whole_out" "$format"
            discarding_folder "$parts_out" "$format"
        fi
        measure whole "$cli" --force --quiet "$log" "$whole_out"
        measure parts "$cli" --force --quiet --name whole "${given[@]}" "$parts_out"
        if [ "$compress" = 1 ]; then
            measure dc sh -c 'gzip -dc "$@" >/dev/null' sh "${given[@]}"
        fi
    done
    same=no
    [ "$(fingerprint "$work/out-whole")" = "$(fingerprint "$work/out-parts")" ] && same=yes
    printf '%-7s %5s %6s %9s %9s %7s %9s %9s %s\n' "$format" "$size" "${#given[@]}" "${best[whole]}" \
        "${best[parts]}" "$(ratio "${best[parts]}" "${best[whole]}")" "${best[dc]:--}" \
        "$([ "$compress" = 1 ] && ratio "${best[parts]}" "${best[dc]}" || echo -)" "$same"
    echo "  load average before: $load" >&2
    best=() cpu=() rss=()
    rm -rf "$work/parts" "$work/out-whole" "$work/out-parts" "$work/null-whole" "$work/null-parts" "$log"
done
