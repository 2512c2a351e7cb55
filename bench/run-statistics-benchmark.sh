#!/usr/bin/env bash
# Measures what --statistics costs: the whole job of zkvlogreader-cli on the
# same generated log without and with the usage statistics, in turns, for both
# formats; prints the time and peak-RSS ratios against the targets (at most
# 1.15 x the time and 1.05 x the memory): fastest against fastest, and each
# pair of jobs run back to back, with the user CPU time beside them (what the
# statistics add is user time; the writing of the reports, whose speed a
# virtual machine varies most, is system time). Not a test: it asserts nothing and is
# not run by test.sh. Needs a Release build (made here) and /usr/bin/time.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
logs=""
sizes="1G"
formats="report isv"
runs=2
settle=3
period=day

usage() {
    cat <<EOF
usage: bench/run-statistics-benchmark.sh [options]

  --build DIR        Release build folder (default: build-bench beside bench/)
  --logs DIR         where generated logs are kept (default: BUILD/logs)
  --sizes "S ..."    log sizes, decimal units (default: "$sizes")
  --formats "F ..."  report, isv or both (default: "$formats")
  --runs N           pairs of jobs per log, the fastest of each kept (default: $runs)
  --period P         the --period of the jobs with statistics (default: $period)
  --settle S         seconds of pause before each job (default: $settle)

Each run is a job without and then a job with --statistics, on a warm page
cache; the logs are those of run-benchmark.sh, generated once and kept.
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --logs) logs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --period) period=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done
logs=${logs:-$build/logs}
mkdir -p "$logs"
timer=/usr/bin/time
if [ ! -x "$timer" ]; then
    echo "$timer is missing: install the Debian package 'time' (apt-get install time)." >&2
    exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DZKV_BUILD_BENCH=ON -DZKV_BUILD_GUI=OFF >/dev/null
fi
if ! cmake --build "$build" -j2 --target zkvlogreader-cli zkvloggen >"$logs/build.txt" 2>&1; then
    cat "$logs/build.txt" >&2
    exit 1
fi
cli="$build/cli/zkvlogreader-cli"
gen="$build/bench/zkvloggen"

bytes_of() { # 10M -> 10000000
    local s=$1 unit=1
    case "$s" in
    *[kK]) unit=1000; s=${s%?} ;;
    *[mM]) unit=1000000; s=${s%?} ;;
    *[gG]) unit=1000000000; s=${s%?} ;;
    esac
    echo $((s * unit))
}

free_bytes() { df -P -B1 "$logs" | awk 'NR == 2 { print $4 }'; }

log_for() { # format size; the same logs as run-benchmark.sh
    local path="$logs/$1-$2.log"
    if [ ! -f "$path" ]; then
        if [ "$(free_bytes)" -lt $(($(bytes_of "$2") * 2)) ]; then
            echo "not enough disk space for $path:" >&2
            df -h "$logs" >&2
            exit 1
        fi
        "$gen" --format "$1" --size "$2" "$path.part" >&2
        mv "$path.part" "$path"
    fi
    echo "$path"
}

# One job; sets job_s, rss_kb, user_s, sys_s.
job() { # log options...
    local log=$1 out t0 t1
    shift
    out=$(mktemp -d "$logs/out.XXXXXX")
    if [ "$(free_bytes)" -lt $(($(stat -c %s "$log") * 8)) ]; then
        echo "disk nearly full, stopping:" >&2
        df -h "$logs" >&2
        rm -rf "$out"
        exit 1
    fi
    cat "$log" >/dev/null # warm page cache
    sync
    sleep "$settle"
    t0=$(date +%s%N)
    "$timer" -v -o "$out.time" "$cli" --force --quiet "$@" "$log" "$out"
    t1=$(date +%s%N)
    job_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    rss_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$out.time")
    user_s=$(awk -F: '/User time/ { gsub(/ /, "", $2); print $2 }' "$out.time")
    sys_s=$(awk -F: '/System time/ { gsub(/ /, "", $2); print $2 }' "$out.time")
    rm -rf "$out" "$out.time"
}

minimum() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
maximum() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 > a + 0) ? b : a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v + 0 <= t + 0) ? "met   " : "MISSED" }'; }

echo "zkvlogreader-cli without and with --statistics (--period $period)"
echo "cores (nproc): $(nproc)   load average: $(cut -d' ' -f1-3 /proc/loadavg)   runs: $runs"
echo
printf '%-7s %5s %8s %8s %7s %9s %9s %7s %9s %9s %13s\n' format size "plain s" "stats s" ratio \
    "plain MB" "stats MB" ratio "plain usr" "stats usr" "pair ratios"
verdicts=()
for format in $formats; do
    for size in $sizes; do
        log=$(log_for "$format" "$size")
        plain_s="" stats_s="" plain_rss="" stats_rss="" plain_user="" stats_user="" pairs=""
        for ((run = 0; run < runs; run++)); do
            job "$log"
            echo "  $format $size run $((run + 1))/$runs plain: $job_s s, $rss_kb KB," \
                "user $user_s s, sys $sys_s s" >&2
            pair_plain=$job_s
            plain_s=$(minimum "$plain_s" "$job_s")
            plain_rss=$(maximum "$plain_rss" "$rss_kb")
            plain_user=$(minimum "$plain_user" "$user_s")
            job "$log" --statistics --period "$period"
            echo "  $format $size run $((run + 1))/$runs stats: $job_s s, $rss_kb KB," \
                "user $user_s s, sys $sys_s s" >&2
            stats_s=$(minimum "$stats_s" "$job_s")
            stats_rss=$(maximum "$stats_rss" "$rss_kb")
            stats_user=$(minimum "$stats_user" "$user_s")
            pairs="$pairs${pairs:+/}$(ratio "$job_s" "$pair_plain" | cut -c1-4)"
        done
        time_ratio=$(ratio "$stats_s" "$plain_s")
        rss_ratio=$(ratio "$stats_rss" "$plain_rss")
        printf '%-7s %5s %8s %8s %7s %9s %9s %7s %9s %9s %13s\n' "$format" "$size" "$plain_s" \
            "$stats_s" "$time_ratio" "$(awk -v k="$plain_rss" 'BEGIN { printf "%.0f", k * 1024 / 1e6 }')" \
            "$(awk -v k="$stats_rss" 'BEGIN { printf "%.0f", k * 1024 / 1e6 }')" "$rss_ratio" \
            "$plain_user" "$stats_user" "$pairs"
        verdicts+=("$(verdict "$time_ratio" 1.15)  $format $size time with statistics <= 1.15 x: $time_ratio")
        verdicts+=("$(verdict "$rss_ratio" 1.05)  $format $size peak RSS with statistics <= 1.05 x: $rss_ratio")
    done
done
echo
echo "Targets"
printf '%s\n' "${verdicts[@]}"
