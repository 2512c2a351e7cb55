# Sourced by the benchmark scripts. timed_run NAME COMMAND... runs the command
# after a `sync` and a pause of 2 s, and keeps per NAME the fastest wall-clock
# time (best, s), the fastest CPU time, user + system (cpu, s), and the highest
# peak RSS (rss, KiB); the run's own figures are in last_s, last_cpu and
# last_kb. On a shared or virtual machine the wall clock moves by half between
# runs; CPU time far less. Needs timer (/usr/bin/time) and work (a folder).
declare -A best cpu rss

# Whether decimal a < b.
less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

timed_run() { # name command...
    local name=$1 t0 t1 user sys
    shift
    sync
    sleep 2
    t0=$(date +%s%N)
    "$timer" -f '%M %U %S' -o "$work/rss" "$@"
    t1=$(date +%s%N)
    last_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    read -r last_kb user sys <"$work/rss"
    last_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    if [ -z "${cpu[$name]:-}" ] || less_than "$last_cpu" "${cpu[$name]}"; then
        cpu[$name]=$last_cpu
    fi
    if [ -z "${best[$name]:-}" ] || less_than "$last_s" "${best[$name]}"; then
        best[$name]=$last_s
    fi
    if [ -z "${rss[$name]:-}" ] || [ "$last_kb" -gt "${rss[$name]}" ]; then
        rss[$name]=$last_kb
    fi
}
