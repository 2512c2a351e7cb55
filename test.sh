#!/usr/bin/env bash
# Builds the test tree (warnings as errors, ASan + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZKV_BUILD_TESTS=ON -DZKV_BUILD_BENCH=ON \
    -DZKV_WARNINGS_AS_ERRORS=ON -DZKV_SANITIZE=ON >/dev/null
cmake --build build-test
cmake --build build-test --target format-check
cd build-test
ctest --output-on-failure -j2
