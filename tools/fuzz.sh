#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, seeds them with synthesised inputs and runs each
# for SECONDS (default 90; the PNG encoder's, which needs no seeds, a third
# of that). Any finding fails the run and leaves the input
# under build-fuzz/ (crash-*, timeout-*, oom-*).
#
#   tools/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-90}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSONOSLICE_BUILD_TESTS=OFF -DSONOSLICE_BUILD_FUZZERS=ON \
    -DSONOSLICE_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz --parallel "$(nproc)"
build-fuzz/fuzz/make_fuzz_seeds build-fuzz/corpus/recording build-fuzz/corpus/command_line \
    build-fuzz/corpus/options
mkdir -p build-fuzz/corpus/png_encoder

export ASAN_OPTIONS=allocator_may_return_null=1
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan_suppressions.txt"
for target in recording command_line options png_encoder; do
    target_seconds=$seconds
    if [ "$target" = png_encoder ]; then
        target_seconds=$(((seconds + 2) / 3))
    fi
    echo "fuzzing ${target} for ${target_seconds} s"
    (cd build-fuzz &&
        "fuzz/${target}_fuzzer" -max_total_time="$target_seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 "corpus/${target}" 2>"${target}_fuzz.log") || {
        tail -n 60 "build-fuzz/${target}_fuzz.log" >&2
        echo "fuzz.sh: ${target}_fuzzer found a failing input" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units' "build-fuzz/${target}_fuzz.log" || true
done
