#!/usr/bin/env bash
# Runs zkvlogreader-cli on generated logs inside a memory cgroup and reports,
# for each log, whether the job completed within the limit, its time and its
# peak private memory (anonymous pages: the mapped log's page cache is not the
# job's own, and the kernel reclaims it under the limit). Not a test: it
# asserts nothing and is not run by test.sh. Needs root (to make a cgroup) and
# a Release build (made here). Logs are generated for the run and removed
# after it unless --logs names a folder to keep them in. --shapes adds the
# pathological logs, --baseline-cli another build's job on the same logs,
# --discard-reports sends the reports to /dev/null through links, --gzip gives
# the job each log gzip-compressed (-6).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
# shellcheck source=../scripts/memory-cgroup.sh
source "$root/scripts/memory-cgroup.sh"
build="$root/build-bench"
sizes="1G"
formats="report isv"
shapes="plain"
limit_mb=1024
logs=""
keep=0
cli_args=""
baseline_cli=""
discard=0
compress=0

usage() {
    cat <<EOF
usage: bench/memory-limit.sh [options]

  --build DIR        Release build folder (default: build-bench beside bench/)
  --sizes "S ..."    log sizes, decimal units (default: "$sizes")
  --formats "F ..."  report, isv or both (default: "$formats")
  --limit MB         the cgroup's memory limit in MB (default: $limit_mb)
  --logs DIR         keep the generated logs in DIR and reuse them
  --cli-args "A ..." further options of the job, e.g. --statistics
  --shapes "S ..."   plain, never-checked-in, many-names (default: "$shapes")
  --baseline-cli P   also run the zkvlogreader-cli at P (another build, e.g.
                     of an older commit) on the same logs, a row of its own
  --discard-reports  the reports go to /dev/null through symbolic links in
                     the output folder, for logs whose reports would not fit
  --gzip             the job reads each log gzip-compressed (-6)
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --limit) limit_mb=$2; shift 2 ;;
    --logs) logs=$2; keep=1; shift 2 ;;
    --cli-args) cli_args=$2; shift 2 ;;
    --shapes) shapes=$2; shift 2 ;;
    --baseline-cli) baseline_cli=$2; shift 2 ;;
    --discard-reports) discard=1; shift ;;
    --gzip) compress=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done

# shellcheck source=release-build.sh
source "$here/release-build.sh"
release_build "$build" "$root"
for shape in $shapes; do
    case "$shape" in
    plain | never-checked-in | many-names) ;;
    *) echo "unknown shape: $shape (plain, never-checked-in or many-names)" >&2; exit 2 ;;
    esac
done
if [ -n "$baseline_cli" ] && [ ! -x "$baseline_cli" ]; then
    echo "no program at --baseline-cli $baseline_cli" >&2
    exit 2
fi

[ -z "$logs" ] || mkdir -p "$logs"
work=$(mktemp -d "${logs:-$build}/memory-limit.XXXXXX")
logs=${logs:-$work}
cleanup() {
    memory_cgroup_remove 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A memory cgroup of our own for each job, so that its peak is the job's.
limit_bytes=$((limit_mb * 1024 * 1024))
make_group() {
    if ! memory_cgroup_make "zkv-memory-limit.$$" "$limit_bytes"; then
        echo "no memory cgroup can be made on this machine: $memory_cgroup_error" >&2
        exit 1
    fi
}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 1; }

bytes_of() { # 10M -> 10000000
    local s=$1 unit=1
    case "$s" in
    *[kK]) unit=1000; s=${s%?} ;;
    *[mM]) unit=1000000; s=${s%?} ;;
    *[gG]) unit=1000000000; s=${s%?} ;;
    esac
    echo $((s * unit))
}
free_bytes() { df -P -B1 "$1" | awk 'NR == 2 { print $4 }'; }

# shellcheck source=report-names.sh
source "$here/report-names.sh"

# Runs one job in a group of its own and prints its row.
run_job() { # format shape size which program log
    local format=$1 shape=$2 size=$3 which=$4 program=$5 log=$6
    local out name status job job_pid private_kb wall user sys cgroup_peak
    out=$(mktemp -d "$work/out.XXXXXX")
    if [ "$discard" -eq 1 ]; then
        # shellcheck disable=SC2086
        while read -r name; do
            ln -s /dev/null "$out/$name"
        done < <(report_names "$log" "$format" $cli_args)
    fi
    make_group
    sync
    # shellcheck disable=SC2086
    /usr/bin/time -f '%e %U %S' -o "$work/time" \
        "${memory_cgroup_enter[@]}" "$program" --force --quiet $cli_args "$log" "$out" &
    job=$!
    sleep 0.05
    job_pid=$(pgrep -P "$job" -n || echo "$job")
    private_kb=$(private_memory_peak_kb "$job_pid")
    if wait "$job"; then status=completed; else status="failed($?)"; fi
    # A report that took the place of its link went to the disk after all.
    if [ "$discard" -eq 1 ] && [ -n "$(find "$out" -mindepth 1 ! -type l)" ]; then
        status="$status,on-disk"
    fi
    read -r wall user sys < <(tail -n 1 "$work/time") || true
    wall=${wall:-"-"} user=${user:-"-"} sys=${sys:-"-"}
    cgroup_peak=$(memory_cgroup_peak_bytes)
    [ "$cgroup_peak" = "-" ] || cgroup_peak=$(awk -v b="$cgroup_peak" 'BEGIN { printf "%.0f", b / 1048576 }')
    printf '%-7s %-16s %5s %-8s %18s %8s %8s %8s %14s %14s\n' "$format" "$shape" "$size" \
        "$which" "$status" "$wall" "$user" "$sys" \
        "$(awk -v k="$private_kb" 'BEGIN { printf "%.0f", k / 1024 }')" "$cgroup_peak"
    memory_cgroup_remove
    rm -rf "$out"
}

echo "zkvlogreader-cli $cli_args inside a ${limit_mb} MB memory cgroup"
echo "cores (nproc): $(nproc)   load average: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -z "$baseline_cli" ] || echo "baseline: $baseline_cli"
[ "$discard" -eq 0 ] || echo "reports discarded (written to /dev/null)"
[ "$compress" -eq 0 ] || echo "logs read gzip-compressed (gzip -6)"
printf '%-7s %-16s %5s %-8s %18s %8s %8s %8s %14s %14s\n' format shape size cli status \
    "wall s" "user s" "sys s" "private MB" "cgroup peak MB"
for format in $formats; do
    for shape in $shapes; do
        for size in $sizes; do
            case "$shape" in
            plain) log="$logs/$format-$size.log" shape_options=() reports_factor=8 ;;
            # Its reports are a hundred to two hundred times the log.
            many-names) log="$logs/$format-$size-$shape.log" shape_options=(--many-names) reports_factor=250 ;;
            *) log="$logs/$format-$size-$shape.log" shape_options=("--$shape") reports_factor=8 ;;
            esac
            # The log, then its reports, or with the reports discarded the
            # job's temporary file in the output folder.
            [ "$discard" -eq 0 ] || reports_factor=3
            need=$(($(bytes_of "$size") * (1 + reports_factor)))
            if [ "$(free_bytes "$logs")" -lt "$need" ]; then
                echo "not enough disk space for a $size log and its reports:" >&2
                df -h "$logs" >&2
                exit 1
            fi
            [ -f "$log" ] || "$gen" --format "$format" --size "$size" "${shape_options[@]}" "$log"
            if [ "$compress" -eq 1 ]; then
                [ -f "$log.gz" ] || gzip -6 -k "$log"
                [ "$keep" -eq 1 ] || rm -f "$log"
                log="$log.gz"
            fi
            run_job "$format" "$shape" "$size" this "$cli" "$log"
            [ -z "$baseline_cli" ] || run_job "$format" "$shape" "$size" baseline "$baseline_cli" "$log"
            [ "$keep" -eq 1 ] || rm -f "$log"
        done
    done
done
