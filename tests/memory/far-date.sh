#!/usr/bin/env bash
# One far date does not make the statistics unbounded: the command-line tool,
# inside a memory cgroup of its own limited to 128 MiB (swap included), with
# files of at most 512 MiB and five minutes for each job, on the example report
# log with one line more, a START far on. By hour to 12/30/9999 (70 million
# hours) the job is refused before anything is written, naming the span; by
# day to 12/30/4012 it warns of the jump, naming the line, and writes every one
# of its 2.2 million rows (175 MB), which live in the spill file.
# Skipped (status 77) where no memory cgroup can be made. Everything it makes
# is removed afterwards.
# usage: far-date.sh ZKVLOGREADER_CLI EXAMPLE_REPORT_LOG WORK_PARENT
set -euo pipefail
# shellcheck source=memory-job.sh
source "$(dirname "$0")/memory-job.sh"
cli=$1
example=$2
parent=$3
limit_mb=128
file_limit_mb=512
seconds=300

memory_job_begin zkv-far-date

# The rows in the spill file and the report, about 180 MB each.
free=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')
[ "$free" -ge $((file_limit_mb * 1048576)) ] ||
    fail "not enough disk space in $work for 2.2 million rows twice"

# run NAME LOG ARGS...: the tool on LOG with the report folder $work/out,
# inside the limits; sets status and err.
status=0
err=""
run() {
    local name=$1 log=$2
    shift 2
    rm -rf "$work/out"
    mkdir "$work/out"
    status=0
    (
        ulimit -f $((file_limit_mb * 1024))
        exec "${memory_cgroup_enter[@]}" timeout "$seconds" "$cli" --force --quiet "$@" "$log" \
            "$work/out"
    ) >"$work/stdout" 2>"$work/stderr" || status=$?
    err=$(cat "$work/stderr")
    local why=""
    case $status in
    124) why=" (still running after $seconds s)" ;;
    137) why=" (killed, by the memory limit)" ;;
    153) why=" (killed, by the file-size limit)" ;;
    esac
    echo "$name: exit status $status$why"
}

failures=()
far=$work/far.log
cp "$example" "$far"
echo "START zkvserv1 12/30/9999 08:00:00" >>"$far"
lines=$(wc -l <"$far")
run "12/30/9999 by hour" "$far" --period hour
expected="zkvlogreader-cli: The usage statistics from 12/30/2012 08:00:00 to 12/30/9999 08:00:00 would have more than 10000000 rows (70012573 hours for 3 products): limit the time with --from and --to, or choose a longer --period"
if [ "$status" -ne 1 ] || [ "$err" != "$expected" ]; then
    failures+=("12/30/9999 by hour: exit status $status, stderr: $err")
elif [ -n "$(ls -A "$work/out")" ]; then
    failures+=("12/30/9999 by hour: wrote $(ls -A "$work/out")")
fi

sed -i '$d' "$far"
echo "START zkvserv1 12/30/4012 08:00:00" >>"$far"
run "12/30/4012 by day" "$far" --period day
days=$((($(date -u -d 4012-12-30 +%s) - $(date -u -d 2012-12-30 +%s)) / 86400 + 1))
expected="zkvlogreader-cli: line $lines: the time runs forwards by more than a year; the usage statistics count all the time between as observed"
statistics=$work/out/far_UsageStatistics.csv
if [ "$status" -ne 0 ] || [ "$err" != "$expected" ]; then
    failures+=("12/30/4012 by day: exit status $status, stderr: $err")
elif [ "$(wc -l <"$statistics")" -ne $((1 + 3 * days)) ]; then
    failures+=("12/30/4012 by day: $(wc -l <"$statistics") lines of statistics, not $((1 + 3 * days))")
elif [ "$(tail -n 1 "$statistics")" != $'12/30/4012 00:00:00,sim_solver,1,0,08:00:00,0.00,0.0,00:00:00,08:00:00,0,0,0,0\r' ]; then
    failures+=("12/30/4012 by day: the last row is $(tail -n 1 "$statistics")")
fi

peak=$(memory_cgroup_peak_bytes)
[ "$peak" = "-" ] || peak="$((peak / 1048576)) MiB"
figures="cgroup v$memory_cgroup_version, limit $limit_mb MiB, peak $peak, $(memory_cgroup_limit_hits)"
if [ "${#failures[@]}" -gt 0 ]; then
    printf 'FAIL: %s\n' "${failures[@]}"
    fail "a far date made the statistics unbounded ($figures)"
fi
echo "a far date is refused by hour and written by day within $limit_mb MiB ($figures)"
