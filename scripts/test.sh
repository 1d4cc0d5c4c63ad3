#!/usr/bin/env bash
# Installs what is missing, builds the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it; also builds the Release tree (program and
# benchmarks) so that neither can rot unnoticed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
jobs=$(nproc)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELVIK_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELVIK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600
