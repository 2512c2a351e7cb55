#!/usr/bin/env bash
# Runs zkvlogreader-cli on generated logs inside a memory cgroup and reports,
# for each log, whether the job completed within the limit, its time and its
# peak private memory (anonymous pages: the mapped log's page cache is not the
# job's own, and the kernel reclaims it under the limit). Not a test: it
# asserts nothing and is not run by test.sh. Needs root (to make a cgroup) and
# a Release build (made here). Logs are generated for the run and removed
# after it unless --logs names a folder to keep them in.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
sizes="1G"
formats="report isv"
limit_mb=1024
logs=""
keep=0
cli_args=""

usage() {
    cat <<EOF
usage: bench/memory-limit.sh [options]

  --build DIR        Release build folder (default: build-bench beside bench/)
  --sizes "S ..."    log sizes, decimal units (default: "$sizes")
  --formats "F ..."  report, isv or both (default: "$formats")
  --limit MB         the cgroup's memory limit in MB (default: $limit_mb)
  --logs DIR         keep the generated logs in DIR and reuse them
  --cli-args "A ..." further options of the job, e.g. --statistics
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
    -h | --help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DZKV_BUILD_BENCH=ON -DZKV_BUILD_GUI=OFF >/dev/null
fi
cmake --build "$build" -j2 --target zkvlogreader-cli zkvloggen >/dev/null
cli="$build/cli/zkvlogreader-cli"
gen="$build/bench/zkvloggen"

work=$(mktemp -d "${logs:-$build}/memory-limit.XXXXXX")
logs=${logs:-$work}
group=""
cleanup() {
    if [ -n "$group" ] && [ -d "$group" ]; then
        rmdir "$group" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A memory cgroup of our own for each job, so that its peak is the job's:
# version 2 where the machine has it with the memory controller, else version
# 1's memory hierarchy. Sets group and peak_file.
limit_bytes=$((limit_mb * 1024 * 1024))
make_group() {
    if grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
        group=/sys/fs/cgroup/zkv-memory-limit.$$
        mkdir "$group"
        echo "$limit_bytes" >"$group/memory.max"
        echo 0 >"$group/memory.swap.max" 2>/dev/null || true
        peak_file=$group/memory.peak
    elif [ -d /sys/fs/cgroup/memory ]; then
        group=/sys/fs/cgroup/memory/zkv-memory-limit.$$
        mkdir "$group"
        echo "$limit_bytes" >"$group/memory.limit_in_bytes"
        echo "$limit_bytes" >"$group/memory.memsw.limit_in_bytes" 2>/dev/null || true
        peak_file=$group/memory.max_usage_in_bytes
    else
        echo "no memory cgroup can be made on this machine (needs cgroup v1 or v2, and root)" >&2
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

# Peak of the process's anonymous and shared-memory pages, sampled every 10 ms.
peak_private_kb() { # pid
    local pid=$1 peak=0 now
    while [ -e "/proc/$pid/status" ]; do
        now=$(awk '/^RssAnon:|^RssShmem:/ { sum += $2 } END { print sum + 0 }' \
            "/proc/$pid/status" 2>/dev/null || echo 0)
        [ "$now" -gt "$peak" ] && peak=$now
        sleep 0.01
    done
    echo "$peak"
}

echo "zkvlogreader-cli $cli_args inside a ${limit_mb} MB memory cgroup"
echo "cores (nproc): $(nproc)   load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-7s %5s %10s %8s %8s %8s %14s %14s\n' format size status "wall s" "user s" "sys s" \
    "private MB" "cgroup peak MB"
for format in $formats; do
    for size in $sizes; do
        log="$logs/$format-$size.log"
        # The log, then reports several times its size.
        need=$(($(bytes_of "$size") * 9))
        if [ "$(free_bytes "$logs")" -lt "$need" ]; then
            echo "not enough disk space for a $size log and its reports:" >&2
            df -h "$logs" >&2
            exit 1
        fi
        [ -f "$log" ] || "$gen" --format "$format" --size "$size" "$log"
        out=$(mktemp -d "$work/out.XXXXXX")
        make_group
        sync
        # The job enters the group before it starts, so every page it
        # touches is charged there.
        # shellcheck disable=SC2086
        /usr/bin/time -f '%e %U %S' -o "$work/time" \
            sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" \
            "$cli" --force --quiet $cli_args "$log" "$out" &
        job=$!
        sleep 0.05
        job_pid=$(pgrep -P "$job" -n || echo "$job")
        private_kb=$(peak_private_kb "$job_pid")
        if wait "$job"; then status=completed; else status="failed($?)"; fi
        read -r wall user sys < <(tail -n 1 "$work/time") || true
        wall=${wall:-"-"} user=${user:-"-"} sys=${sys:-"-"}
        cgroup_peak=$(awk '{ printf "%.0f", $1 / 1048576 }' "$peak_file")
        printf '%-7s %5s %10s %8s %8s %8s %14s %14s\n' "$format" "$size" "$status" "$wall" \
            "$user" "$sys" "$(awk -v k="$private_kb" 'BEGIN { printf "%.0f", k / 1024 }')" \
            "$cgroup_peak"
        rmdir "$group"
        group=""
        rm -rf "$out"
        [ "$keep" -eq 1 ] || rm -f "$log"
    done
done
