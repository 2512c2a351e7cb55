# Sourced by the benchmark scripts: makes (if missing) and builds the Release
# tree BUILD that the benchmarks run, and sets cli and gen to its
# command-line tool and log generator.
# usage: release_build BUILD ROOT
release_build() {
    local build=$1 root=$2
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DZKV_BUILD_BENCH=ON -DZKV_BUILD_GUI=OFF >/dev/null
    fi
    cmake --build "$build" -j2 --target zkvlogreader-cli zkvloggen >/dev/null
    cli="$build/cli/zkvlogreader-cli"
    gen="$build/bench/zkvloggen"
}
