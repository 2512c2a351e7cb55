#!/usr/bin/env bash
# Measures the whole job of zkvlogreader-cli on generated logs against the I/O
# floor of the same bytes (reading the log once, writing its reports once), for
# several sizes of both formats and for two pathological logs. Not a test: it
# asserts nothing and is not run by test.sh. Needs a Release build (made here).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
logs=""
sizes="10M 100M 1G"
formats="report isv"
pathological=1
many_names_size="25M"
runs=1
settle=3

usage() {
    cat <<EOF
usage: bench/run-benchmark.sh [options]

  --build DIR            Release build folder (default: build-bench beside bench/)
  --logs DIR             where generated logs are kept (default: BUILD/logs)
  --sizes "S ..."        log sizes, decimal units (default: "$sizes")
  --formats "F ..."      report, isv or both (default: "$formats")
  --runs N               repeat each measurement, keep the fastest (default: $runs)
  --many-names-size S    size of the log with 100 000 users (default: $many_names_size)
  --no-pathological      skip the two pathological logs
  --settle S             seconds of pause before the job and before the floor
                         (default: $settle)

Logs are generated once and kept; reports are written to a temporary folder
beside them and removed after each measurement.
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --logs) logs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --many-names-size) many_names_size=$2; shift 2 ;;
    --no-pathological) pathological=0; shift ;;
    --settle) settle=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done
logs=${logs:-$build/logs}
mkdir -p "$logs"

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

timer=/usr/bin/time
if [ ! -x "$timer" ]; then
    echo "note: $timer is missing, so peak RSS is not measured."
    echo "      Install the Debian package 'time' (apt-get install time) for it."
    timer=""
fi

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

# Generates the log once; prints its path.
log_for() { # format size shape
    local format=$1 size=$2 shape=$3 path option=""
    path="$logs/$format-$size${shape:+-$shape}.log"
    case "$shape" in
    never-checked-in) option=--never-checked-in ;;
    many-names) option=--many-names ;;
    esac
    if [ ! -f "$path" ]; then
        local need=$(($(bytes_of "$size") * 2))
        if [ "$(free_bytes)" -lt "$need" ]; then
            echo "not enough disk space for $path:" >&2
            df -h "$logs" >&2
            exit 1
        fi
        "$gen" --format "$format" --size "$size" $option "$path.part" >&2
        mv "$path.part" "$path"
    fi
    echo "$path"
}

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
minimum() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

# Dirty pages written out, then a pause. A virtual machine may hand memory that
# was freed back to its host after a moment, and then touching fresh memory is
# slow; memory freed just before is cheap. Job and floor both start after the
# same pause, so neither inherits the other's memory freed a moment ago.
settle_memory() {
    sync
    sleep "$settle"
}

# Measures one log; sets job_s, floor_s, rss_kb, report_bytes.
measure() {
    local log=$1 run out t0 t1 job floor read write report
    job_s="" floor_s="" rss_kb=0 report_bytes=0 cpu_user="-" cpu_sys="-"
    for ((run = 0; run < runs; run++)); do
        out=$(mktemp -d "$logs/out.XXXXXX")
        # Reports take several times the log's bytes: check before writing them.
        if [ "$(free_bytes)" -lt $(($(stat -c %s "$log") * 8)) ]; then
            echo "disk nearly full, stopping:" >&2
            df -h "$logs" >&2
            rm -rf "$out"
            exit 1
        fi
        cat "$log" >/dev/null # warm page cache
        settle_memory
        t0=$(date +%s%N)
        if [ -n "$timer" ]; then
            "$timer" -v -o "$out.time" "$cli" --force --quiet "$log" "$out"
        else
            "$cli" --force --quiet "$log" "$out"
        fi
        t1=$(date +%s%N)
        job=$(elapsed "$t0" "$t1")
        if [ -n "$timer" ]; then
            local rss user sys
            rss=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$out.time")
            user=$(awk -F: '/User time/ { gsub(/ /, "", $2); print $2 }' "$out.time")
            sys=$(awk -F: '/System time/ { gsub(/ /, "", $2); print $2 }' "$out.time")
            rm -f "$out.time"
            [ "$rss" -gt "$rss_kb" ] && rss_kb=$rss
            # CPU times of the fastest run.
            if [ -z "$job_s" ] || awk -v j="$job" -v b="$job_s" 'BEGIN { exit !(j + 0 < b + 0) }'; then
                cpu_user=$user cpu_sys=$sys
            fi
        fi
        report_bytes=$(cat "$out"/* | wc -c)
        settle_memory
        t0=$(date +%s%N)
        cat "$log" >/dev/null
        t1=$(date +%s%N)
        read=$(elapsed "$t0" "$t1")
        t0=$(date +%s%N)
        # 64 KiB writes, as the job makes them: see writeSize in reports/ReportStream.cpp.
        for report in "$out"/*; do
            dd if="$report" bs=64K status=none
        done >"$out/copy"
        t1=$(date +%s%N)
        write=$(elapsed "$t0" "$t1")
        floor=$(awk -v a="$read" -v b="$write" 'BEGIN { printf "%.3f", a + b }')
        rm -rf "$out"
        echo "  $(basename "$log") run $((run + 1))/$runs: job $job s, floor $floor s" >&2
        job_s=$(minimum "$job_s" "$job")
        floor_s=$(minimum "$floor_s" "$floor")
    done
}

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
rss_mb() { [ -n "$timer" ] && awk -v k="$1" 'BEGIN { printf "%.0f", k * 1024 / 1e6 }' || echo "-"; }
rss_ratio() { # rss_kb log_bytes report_bytes
    [ -n "$timer" ] && awk -v k="$1" -v l="$2" -v r="$3" 'BEGIN { printf "%.2f", k * 1024 / (l + r) }' ||
        echo "-"
}
per_mb() { awk -v s="$1" -v b="$2" 'BEGIN { printf "%.4f", s / (b / 1e6) }'; }

declare -A normal_per_mb normal_ratio normal_rss_ratio

echo "ZKV Log Reader job against the I/O floor"
echo "cores (nproc): $(nproc)   $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "memory: $(free -g | awk '/Mem:/ { print $2 }') GB   runs per case: $runs   warm page cache"
echo
printf '%-7s %5s %9s %10s %8s %8s %8s %9s %9s %8s %7s %7s\n' \
    format size "log MB" "report MB" "job s" "floor s" "MB/s" "job/floor" "RSS MB" "RSS/io" \
    "user s" "sys s"
for format in $formats; do
    for size in $sizes; do
        log=$(log_for "$format" "$size" "")
        measure "$log"
        log_bytes=$(stat -c %s "$log")
        printf '%-7s %5s %9s %10s %8s %8s %8s %9s %9s %8s %7s %7s\n' "$format" "$size" \
            "$(mb "$log_bytes")" "$(mb "$report_bytes")" "$job_s" "$floor_s" \
            "$(awk -v b="$log_bytes" -v s="$job_s" 'BEGIN { printf "%.0f", b / 1e6 / s }')" \
            "$(awk -v j="$job_s" -v f="$floor_s" 'BEGIN { printf "%.2f", j / f }')" \
            "$(rss_mb "$rss_kb")" "$(rss_ratio "$rss_kb" "$log_bytes" "$report_bytes")" \
            "$cpu_user" "$cpu_sys"
        normal_per_mb[$format-$size]=$(per_mb "$job_s" "$log_bytes")
        normal_ratio[$format-$size]=$(awk -v j="$job_s" -v f="$floor_s" 'BEGIN { print j / f }')
        normal_rss_ratio[$format-$size]=$(rss_ratio "$rss_kb" "$log_bytes" "$report_bytes")
    done
done

# Sets `normal` to the s per log MB of a normal log of the same format and size,
# measured if need be (and its job/floor beside it). Not called in a subshell:
# what it measures is kept for the next case.
normal_for() {
    local key=$1-$2
    if [ -z "${normal_per_mb[$key]:-}" ]; then
        local log
        log=$(log_for "$1" "$2" "")
        measure "$log"
        normal_per_mb[$key]=$(per_mb "$job_s" "$(stat -c %s "$log")")
        normal_ratio[$key]=$(awk -v j="$job_s" -v f="$floor_s" 'BEGIN { print j / f }')
    fi
    normal=${normal_per_mb[$key]}
}

# Two comparisons: time per MB of log (a log whose reports are many times larger
# does more work per log MB, whatever the code), and time per MB moved, i.e.
# job/floor against the normal log's job/floor.
declare -A patho_ratio patho_io_ratio
if [ "$pathological" = 1 ]; then
    echo
    echo "Pathological logs against a normal log of the same format and size"
    printf '%-32s %9s %10s %8s %9s %10s %10s %7s %8s %9s\n' \
        case "log MB" "report MB" "job s" "job/floor" "s/log MB" "normal" ratio "I/O rat" "RSS MB"
    cases="report:100M:never-checked-in"
    for format in $formats; do
        cases="$cases $format:$many_names_size:many-names"
    done
    for c in $cases; do
        IFS=: read -r format size shape <<<"$c"
        normal_for "$format" "$size"
        log=$(log_for "$format" "$size" "$shape")
        measure "$log"
        log_bytes=$(stat -c %s "$log")
        this=$(per_mb "$job_s" "$log_bytes")
        ratio=$(awk -v a="$this" -v b="$normal" 'BEGIN { printf "%.2f", a / b }')
        io_ratio=$(awk -v j="$job_s" -v f="$floor_s" -v n="${normal_ratio[$format-$size]}" \
            'BEGIN { printf "%.2f", j / f / n }')
        patho_ratio[$c]=$ratio
        patho_io_ratio[$c]=$io_ratio
        printf '%-32s %9s %10s %8s %9s %10s %10s %7s %8s %9s\n' "$format $size $shape" \
            "$(mb "$log_bytes")" "$(mb "$report_bytes")" "$job_s" \
            "$(awk -v j="$job_s" -v f="$floor_s" 'BEGIN { printf "%.2f", j / f }')" \
            "$this" "$normal" "$ratio" "$io_ratio" "$(rss_mb "$rss_kb")"
    done
fi

echo
echo "Targets"
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v + 0 <= t + 0) ? "met   " : "MISSED" }'; }
for format in $formats; do
    if [ -n "${normal_ratio[$format-1G]:-}" ]; then
        r=${normal_ratio[$format-1G]}
        printf '%s  %-7s job <= 3 x floor at 1G: %.2f\n' "$(verdict "$r" 3)" "$format" "$r"
        q=${normal_rss_ratio[$format-1G]}
        [ "$q" != "-" ] && printf '%s  %-7s peak RSS <= 2 x (log + reports) at 1G: %s\n' \
            "$(verdict "$q" 2)" "$format" "$q"
        if [ -n "${normal_per_mb[$format-10M]:-}" ]; then
            g=$(awk -v a="${normal_per_mb[$format-1G]}" -v b="${normal_per_mb[$format-10M]}" \
                'BEGIN { printf "%.2f", a / b }')
            printf '%s  %-7s s per MB at 1G <= 1.25 x that at 10M: %s\n' \
                "$(verdict "$g" 1.25)" "$format" "$g"
        fi
    fi
done
for c in "${!patho_ratio[@]}"; do
    printf '%s  %-32s <= 1.5 x a normal log per log MB: %s\n' \
        "$(verdict "${patho_ratio[$c]}" 1.5)" "${c//:/ }" "${patho_ratio[$c]}"
    printf '%s  %-32s <= 1.5 x a normal log per MB moved: %s\n' \
        "$(verdict "${patho_io_ratio[$c]}" 1.5)" "${c//:/ }" "${patho_io_ratio[$c]}"
done
