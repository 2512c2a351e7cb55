# Sourced by the scripts that run a job inside a memory limit of its own
# (bench/memory-limit.sh, the bounded-memory test). Needs root.
#
# The group is made below the memory cgroup this shell runs in, so that the
# caller's own limit and accounting still cover the job; where that group
# cannot have children with the memory controller (cgroup v2 delegates it
# only to some), at the root of the hierarchy. cgroup v2 where the machine
# has it with the memory controller, else cgroup v1's memory hierarchy.
#
# memory_cgroup_make NAME LIMIT_BYTES: makes the group and sets its limit,
#   swap included; sets memory_cgroup_dir and memory_cgroup_version (1 or 2).
#   Returns 1 with the reason in memory_cgroup_error when no group can be made.
# "${memory_cgroup_enter[@]}" CMD...: runs CMD inside the group, as the same
#   process (so that $! of a job started in the background is the job's). It
#   enters the group before it starts, so every page it touches is charged there.
# memory_cgroup_peak_bytes: the most the group was charged ("-" if unknown).
# memory_cgroup_limit_hits: the group's counters of reaching the limit and of
#   processes the kernel killed there, as text.
# memory_cgroup_remove: removes the group (it must have no process left).
# private_memory_peak_kb PID: the highest RssAnon + RssShmem of PID, sampled
#   every 10 ms until it ends: the job's own memory, not the page cache of the
#   files it maps or writes, which the kernel reclaims under the limit.

memory_cgroup_dir=""
memory_cgroup_version=""
memory_cgroup_error=""
memory_cgroup_enter=()

# Prints the mount point of the hierarchy: v2 if its root lists memory, else
# v1's memory hierarchy; nothing if neither.
_memory_cgroup_mount() {
    local version=$1
    local _dev dir type options _rest
    while read -r _dev dir type options _rest; do
        if [ "$version" = 2 ] && [ "$type" = cgroup2 ] &&
            grep -qw memory "$dir/cgroup.controllers" 2>/dev/null; then
            echo "$dir"
            return 0
        fi
        if [ "$version" = 1 ] && [ "$type" = cgroup ] && [[ ",$options," == *,memory,* ]]; then
            echo "$dir"
            return 0
        fi
    done </proc/mounts
    return 1
}

# Prints the folder of this shell's own group in the hierarchy at MOUNT.
_memory_cgroup_own() {
    local version=$1 mount=$2 path=""
    if [ "$version" = 2 ]; then
        path=$(sed -n 's/^0::\(.*\)$/\1/p' /proc/self/cgroup)
    else
        path=$(awk -F: '(","$2",") ~ /,memory,/ { print $3; exit }' /proc/self/cgroup)
    fi
    if [ -n "$path" ] && [ -d "$mount$path" ]; then
        echo "${mount%/}$path"
    else
        echo "$mount"
    fi
}

memory_cgroup_make() {
    local name=$1 limit=$2 mount own parent=""
    memory_cgroup_dir=""
    memory_cgroup_error=""
    if mount=$(_memory_cgroup_mount 2); then
        memory_cgroup_version=2
        own=$(_memory_cgroup_own 2 "$mount")
        # A v2 group's children have the controller only if it hands it down.
        for parent in "$own" "$mount"; do
            grep -qw memory "$parent/cgroup.subtree_control" 2>/dev/null && break
            parent=""
        done
        if [ -z "$parent" ]; then
            memory_cgroup_error="cgroup v2 at $mount does not hand the memory controller down to new groups"
            return 1
        fi
    elif mount=$(_memory_cgroup_mount 1); then
        memory_cgroup_version=1
        parent=$(_memory_cgroup_own 1 "$mount")
    else
        memory_cgroup_error="no memory cgroup controller is mounted (neither cgroup v2 with memory nor v1's memory hierarchy)"
        return 1
    fi
    local dir=${parent%/}/$name
    if ! mkdir "$dir" 2>/dev/null; then
        if [ "$(id -u)" -ne 0 ]; then
            memory_cgroup_error="cannot make a cgroup in $parent: it needs root"
        else
            memory_cgroup_error="cannot make a cgroup in $parent (read-only, or not ours to divide)"
        fi
        return 1
    fi
    memory_cgroup_dir=$dir
    # shellcheck disable=SC2016
    memory_cgroup_enter=(sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$dir")
    if [ "$memory_cgroup_version" = 2 ]; then
        if ! echo "$limit" >"$dir/memory.max"; then
            memory_cgroup_error="cannot set memory.max in $dir"
            memory_cgroup_remove
            return 1
        fi
        # Without swap accounting the file is missing and swap is not limited.
        if [ -f "$dir/memory.swap.max" ]; then
            echo 0 >"$dir/memory.swap.max"
        fi
    else
        if ! echo "$limit" >"$dir/memory.limit_in_bytes"; then
            memory_cgroup_error="cannot set memory.limit_in_bytes in $dir"
            memory_cgroup_remove
            return 1
        fi
        if [ -f "$dir/memory.memsw.limit_in_bytes" ]; then
            echo "$limit" >"$dir/memory.memsw.limit_in_bytes"
        else
            # Swap is not accounted: keep the group's pages out of it.
            echo 0 >"$dir/memory.swappiness" 2>/dev/null || true
        fi
    fi
}


memory_cgroup_peak_bytes() {
    local file=$memory_cgroup_dir/memory.peak
    [ "$memory_cgroup_version" = 2 ] || file=$memory_cgroup_dir/memory.max_usage_in_bytes
    if [ -r "$file" ]; then
        cat "$file"
    else
        echo "-"
    fi
}

memory_cgroup_limit_hits() {
    local dir=$memory_cgroup_dir hits kills
    if [ "$memory_cgroup_version" = 2 ]; then
        hits=$(awk '$1 == "max" { print $2 }' "$dir/memory.events" 2>/dev/null)
        kills=$(awk '$1 == "oom_kill" { print $2 }' "$dir/memory.events" 2>/dev/null)
        echo "memory.events max ${hits:-?}, oom_kill ${kills:-?}"
    else
        hits=$(cat "$dir/memory.failcnt" 2>/dev/null)
        kills=$(awk '$1 == "oom_kill" { print $2 }' "$dir/memory.oom_control" 2>/dev/null)
        echo "memory.failcnt ${hits:-?}, oom_kill ${kills:-?}"
    fi
}

memory_cgroup_remove() {
    [ -n "$memory_cgroup_dir" ] || return 0
    local _
    # The kernel may take a moment to let go of a group whose last process ended.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        if [ ! -d "$memory_cgroup_dir" ] || rmdir "$memory_cgroup_dir" 2>/dev/null; then
            memory_cgroup_dir=""
            return 0
        fi
        sleep 0.1
    done
    echo "could not remove the cgroup $memory_cgroup_dir" >&2
    return 1
}

private_memory_peak_kb() {
    local pid=$1 peak=0 now key value _
    # Read without a process of its own, so that sampling takes little from
    # the job; a child that ended stays a zombie until its parent waits.
    while [ -e "/proc/$pid/status" ]; do
        now=0
        while read -r key value _; do
            case $key in
            State:) [ "$value" != Z ] || break 2 ;;
            RssAnon: | RssShmem:) now=$((now + value)) ;;
            esac
        done 2>/dev/null <"/proc/$pid/status" || true
        [ "$now" -le "$peak" ] || peak=$now
        sleep 0.01
    done
    echo "$peak"
}
