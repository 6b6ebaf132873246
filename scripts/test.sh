#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times:
# a normal build, one with AddressSanitizer and UndefinedBehaviorSanitizer,
# the NDI runtime's own tests under ThreadSanitizer, and the fuzzers of the
# remote-control protocol for about a minute each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0" \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TSAN=ON
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" ctest --test-dir build-tsan --output-on-failure

# The OSC decoder with its mapping, the HTTP request reading, and whole
# datagrams down to a router on the in-process runtime, fuzzed from the
# seeds in the tests (clang's libFuzzer, ASan and UBSan). An input that
# holds the thread for a second fails (-timeout). What they find goes to a
# folder of the build, never into the seeds.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
for target in osc http oscrouter; do
    seeds="tests/remote/fuzz/corpus/$target"
    [ "$target" = oscrouter ] && seeds="tests/remote/fuzz/corpus/osc"
    found="build-fuzz/found-$target"
    mkdir -p "$found"
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "build-fuzz/tests/remote/fuzz/fuzz_$target" -max_total_time=60 -timeout=1 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/" "$found" "$seeds"
done
