#!/usr/bin/env bash
# Installs what is missing, then builds the suite three ways and runs it in each:
#   build/release  Release, as users get it; also builds the program and the benchmarks
#   build/asan     Debug under AddressSanitizer and UndefinedBehaviorSanitizer
#   build/tsan     ThreadSanitizer, on the portable paths of the pixel loops only. It builds
#                  and runs the tests of the folders whose work runs on other threads
#                  (kernels, snapshots, saves and loads, thumbnails, the canvas frame); the
#                  window's folders run on the main thread and are left to the other two.
# The trees build side by side (each build's log is beside its tree); any build or test run
# that fails fails the whole, after every tree that built has run its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
jobs=$(nproc)
mkdir -p build

trees=(release asan tsan)
threaded_folders=(gpu engine commands fileio thumbnailer canvas)
declare -A targets=(
    [release]=""
    [asan]=""
    [tsan]="$(printf 'velvik_%s_tests ' "${threaded_folders[@]}")"
)
declare -A labels=(
    [release]=""
    [asan]=""
    [tsan]="^($(IFS='|'; echo "${threaded_folders[*]}"))\$"
)
declare -A options=(
    [release]="-DCMAKE_BUILD_TYPE=Release"
    [asan]="-DCMAKE_BUILD_TYPE=Debug -DVELVIK_SANITIZE=ON"
    [tsan]="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELVIK_SANITIZE_THREAD=ON"
)

# ninja's load limit keeps three builds from starting three times the jobs the machine has.
declare -A builds
for tree in "${trees[@]}"; do
    # shellcheck disable=SC2086 # the options are separate words
    (cmake -S . -B "build/$tree" -G Ninja ${options[$tree]} &&
        cmake --build "build/$tree" -j "$jobs" -- -l "$jobs" ${targets[$tree]}) \
        >"build/$tree.log" 2>&1 &
    builds[$tree]=$!
done

failed=()
built=()
for tree in "${trees[@]}"; do
    if wait "${builds[$tree]}"; then
        built+=("$tree")
    else
        echo "=== build/$tree did not build; the end of build/$tree.log:" >&2
        tail -n 60 "build/$tree.log" >&2
        failed+=("build/$tree (build)")
    fi
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A long history lets the sanitizer restore both stacks of a race in its report.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=7 suppressions=$PWD/tests/tsan.supp"
for tree in "${built[@]}"; do
    echo "=== the tests of build/$tree"
    only=()
    if [ -n "${labels[$tree]}" ]; then
        only=(-L "${labels[$tree]}")
    fi
    ctest --test-dir "build/$tree" --output-on-failure -j "$jobs" --timeout 900 "${only[@]}" ||
        failed+=("build/$tree (tests)")
done

if ((${#failed[@]})); then
    echo "=== failed: ${failed[*]}" >&2
    exit 1
fi
echo "=== ${trees[*]}: built and passed"
