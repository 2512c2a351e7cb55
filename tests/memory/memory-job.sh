# Sourced by the memory tests: what each needs before its jobs run inside a
# memory cgroup of their own. Set `parent` (the folder for the work) and
# `limit_mb` first; a test with more to clean up defines memory_job_cleanup.
# shellcheck source=../../scripts/memory-cgroup.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/memory-cgroup.sh"

# ASan's own memory must not be what hits the limit (see bounded-memory.sh).
# The options come last, so they win over any given from outside.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=8:thread_local_quarantine_size_kb=256"

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}

memory_job_cleanup_all() {
    if declare -F memory_job_cleanup >/dev/null; then
        memory_job_cleanup
    fi
    memory_cgroup_remove || true
    rm -rf "$work"
    rmdir "$parent" 2>/dev/null || true
}

# memory_job_begin NAME: makes the folder `work` below `parent`, removed at
# exit with the group, and the group NAME.PID limited to `limit_mb`; skips
# where the folder is memory itself or no group can be made or entered.
memory_job_begin() {
    mkdir -p "$parent"
    work=$(mktemp -d "$parent/run.XXXXXX")
    trap memory_job_cleanup_all EXIT
    # On a tmpfs the log, the spill file and the reports would be shared
    # memory, charged to the job as its own and never reclaimed.
    local fs_type
    fs_type=$(stat -f -c %T "$work")
    case $fs_type in
    tmpfs | ramfs) skip "the test folder $work is on a $fs_type; build elsewhere to run it" ;;
    esac
    memory_cgroup_make "$1.$$" $((limit_mb * 1024 * 1024)) ||
        skip "no memory cgroup can be made here: $memory_cgroup_error"
    "${memory_cgroup_enter[@]}" true 2>/dev/null ||
        skip "a process cannot enter the memory cgroup $memory_cgroup_dir"
}
