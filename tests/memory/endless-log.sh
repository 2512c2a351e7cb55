#!/usr/bin/env bash
# An endless input is refused, not read until the disk and then the memory are
# full: the command-line tool, inside a memory cgroup of its own limited to
# 256 MiB (swap included), with files (its spill file too) of at most 256 MiB
# and a minute for each job, refuses a character device as a log that cannot
# be opened, and a FIFO of zeros and a gzip of 4 GiB of zeros (read while
# decompressed, decompressed first on one core, and through a FIFO) with the
# format error, as soon as their first 64 MiB have decided nothing. Skipped
# (status 77) where no memory cgroup can be made. Everything it makes is
# removed afterwards.
# usage: endless-log.sh ZKVLOGREADER_CLI WORK_PARENT
set -euo pipefail
# shellcheck source=memory-job.sh
source "$(dirname "$0")/memory-job.sh"
cli=$1
parent=$2
limit_mb=256
file_limit_mb=256
seconds=60

writers=()
# A writer whose reader never came waits to open its FIFO.
memory_job_cleanup() {
    local pid
    for pid in "${writers[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
memory_job_begin zkv-endless-log

# The gzip (18 MB) and a job's spill file at most.
free=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')
[ "$free" -ge $(((file_limit_mb + 64) * 1048576)) ] ||
    fail "not enough disk space in $work for the gzip of zeros and a spill file"

zeros_gz=$work/zeros.gz
head -c 4G /dev/zero | gzip -1 >"$zeros_gz"

format_error="Log file format is invalid.  Only ZKV report and ISV logs are supported.  Consult the README file for more information."
jobs=0
failures=()

# refused NAME EXPECTED_TEXT COMMAND...: the command with the report folder
# added runs inside the limits and must fail with exit status 1 and the text,
# writing nothing.
refused() {
    local name=$1 expected=$2
    shift 2
    local out=$work/out.$((++jobs)) status=0 err
    mkdir "$out"
    (
        ulimit -f $((file_limit_mb * 1024))
        exec "${memory_cgroup_enter[@]}" timeout "$seconds" "$@" "$out"
    ) >"$work/stdout" 2>"$work/stderr" || status=$?
    err=$(cat "$work/stderr")
    local why=""
    case $status in
    1) ;;
    124) why=" (still reading after $seconds s)" ;;
    137) why=" (killed, by the memory limit)" ;;
    153) why=" (killed, by the file-size limit)" ;;
    esac
    if [ "$status" -ne 1 ] || [ "$err" != "zkvlogreader-cli: $expected" ]; then
        failures+=("$name: exit status $status$why, stderr: $err")
    elif [ -n "$(ls -A "$out")" ]; then
        failures+=("$name: wrote $(ls -A "$out")")
    fi
    rm -rf "$out"
}

# A FIFO at PATH that COMMAND... writes into, in the background.
fifo_from() {
    local path=$1
    shift
    mkfifo "$path"
    "$@" >"$path" 2>/dev/null &
    writers+=($!)
}

refused "/dev/zero" "Unable to open file: /dev/zero" "$cli" --force /dev/zero
refused "/dev/urandom" "Unable to open file: /dev/urandom" "$cli" --force /dev/urandom
fifo_from "$work/zeros.fifo" cat /dev/zero
refused "a FIFO of zeros" "$format_error" "$cli" --force "$work/zeros.fifo"
refused "a gzip of 4 GiB of zeros" "$format_error" "$cli" --force "$zeros_gz"
refused "a gzip of 4 GiB of zeros on one core (decompressed first)" "$format_error" \
    taskset -c 0 "$cli" --force "$zeros_gz"
fifo_from "$work/zeros.gz.fifo" cat "$zeros_gz"
refused "a gzip of 4 GiB of zeros through a FIFO" "$format_error" \
    "$cli" --force "$work/zeros.gz.fifo"

peak=$(memory_cgroup_peak_bytes)
[ "$peak" = "-" ] || peak="$((peak / 1048576)) MiB"
figures="cgroup v$memory_cgroup_version, limit $limit_mb MiB, peak $peak, $(memory_cgroup_limit_hits)"
if [ "${#failures[@]}" -gt 0 ]; then
    printf 'FAIL: %s\n' "${failures[@]}"
    fail "${#failures[@]} of $jobs endless inputs were not refused in bounds ($figures)"
fi
echo "$jobs endless inputs refused within $limit_mb MiB and files of $file_limit_mb MiB ($figures)"
