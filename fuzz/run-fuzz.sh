#!/usr/bin/env bash
# Runs every fuzz target for a bounded time (default 300 s each) with clang's
# libFuzzer under ASan + UBSan, then merges what it found into the kept corpus.
# Inputs that crash are saved under fuzz/regressions/<target>/ for the replay
# tests. Usage: fuzz/run-fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(split_text analysis event_time statistics)

. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZKV_BUILD_FUZZ=ON -DZKV_SANITIZE=ON -DZKV_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

for target in "${targets[@]}"; do
    corpus=fuzz/corpus/$target
    work=$build/corpus-$target
    crashes=fuzz/regressions/$target
    mkdir -p "$work" "$crashes"
    cp -n "$corpus"/* "$work"/ 2>/dev/null || true
    if [ "$target" = analysis ]; then
        cp -n examples/*.log "$work"/ 2>/dev/null || true
    fi
    echo "== $target: ${seconds}s"
    # -len_control=0: inputs up to the length limit from the start; libFuzzer
    # would otherwise grow it from the longest kept input over hours.
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -len_control=0 -artifact_prefix="$crashes/" -print_final_stats=1 "$work" \
        2>&1 | grep -E '^(#[0-9]+[[:space:]]+DONE|stat::|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' || true
    "$build/fuzz/fuzz_$target" -merge=1 "$corpus" "$work" >/dev/null 2>&1
done
