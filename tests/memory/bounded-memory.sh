#!/usr/bin/env bash
# The job's memory does not grow with its log: the command-line tool reads a
# generated report log of 200 MB inside a memory cgroup of its own limited to
# 256 MiB (swap included) and must write the same reports, byte for byte, as
# the same job without a limit. Skipped (status 77) where no memory cgroup can
# be made. Everything it makes is removed afterwards.
# usage: bounded-memory.sh ZKVLOGREADER_CLI ZKVLOGGEN WORK_PARENT
# ZKV_MEMORY_TEST_LIMIT_MB sets another limit, only for trying the test where
# 256 MiB is not enough.
set -euo pipefail
# shellcheck source=memory-job.sh
source "$(dirname "$0")/memory-job.sh"
cli=$1
generator=$2
parent=$3
limit_mb=${ZKV_MEMORY_TEST_LIMIT_MB:-256}
log_size=200M
log_bytes=200000000

# ASan's own memory must not be what hits the limit. Its quarantine holds
# freed blocks back to catch late uses, up to 256 MB by default: on this log
# that was 80 MiB of a job's 350 MiB, and in a job of bounded memory it would
# be most of what is measured. Kept small it still catches a use of a block
# freed a moment ago. What remains is ASan's fixed cost (about 13 MiB on a tiny
# log) and its shadow, an eighth of the heap. memory-job.sh sets them so.
memory_job_begin zkv-bounded-memory

# The log, and reports about 2.3 times its size for each of the two runs.
free=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')
[ "$free" -ge $((log_bytes * 6)) ] ||
    fail "not enough disk space in $work for a $log_size log and two sets of reports"

log=$work/bounded.log
"$generator" --format report --size "$log_size" "$log"
mkdir "$work/unlimited" "$work/limited"

"$cli" --force --quiet "$log" "$work/unlimited" 2>"$work/unlimited.err" &
job=$!
unlimited_kb=$(private_memory_peak_kb "$job")
wait "$job" || fail "the job without a limit failed ($?): $(cat "$work/unlimited.err")"
unlimited_mib=$((unlimited_kb / 1024))
mapfile -t reports < <(ls -A "$work/unlimited")
[ "${#reports[@]}" -ge 4 ] || fail "the job without a limit wrote only: ${reports[*]}"

"${memory_cgroup_enter[@]}" "$cli" --force --quiet "$log" "$work/limited" 2>"$work/limited.err" &
job=$!
limited_kb=$(private_memory_peak_kb "$job")
status=0
wait "$job" || status=$?
peak=$(memory_cgroup_peak_bytes)
[ "$peak" = "-" ] || peak="$((peak / 1048576)) MiB"
figures="cgroup v$memory_cgroup_version, limit $limit_mb MiB, cgroup peak $peak,\
 $(memory_cgroup_limit_hits); private memory peak $((limited_kb / 1024)) MiB inside the limit,\
 $unlimited_mib MiB without it"
if [ "$status" -ne 0 ]; then
    if [ "$status" -eq 137 ]; then
        fail "the job was killed by the memory limit ($figures)"
    fi
    fail "the job inside the memory limit failed ($status): $(cat "$work/limited.err") ($figures)"
fi

mapfile -t limited < <(ls -A "$work/limited")
[ "${limited[*]}" = "${reports[*]}" ] ||
    fail "inside the limit the job wrote ${limited[*]}, without it ${reports[*]}"
for name in "${reports[@]}"; do
    cmp "$work/unlimited/$name" "$work/limited/$name" ||
        fail "$name differs inside the memory limit ($figures)"
done
echo "the reports of a $log_size log are the same inside a memory limit ($figures)"
