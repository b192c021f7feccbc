#!/usr/bin/env bash
# Sets up, then runs every test: the suite on a Release build, the same suite
# on an AddressSanitizer + UndefinedBehaviorSanitizer build, and each fuzz
# target for a bounded time (FUZZ_SECONDS each, default 90).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash tools/setup.sh test

echo "== Release build: every test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSONOSLICE_BUILD_TESTS=ON \
    -DSONOSLICE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error --parallel "$jobs"

echo "== Sanitizer build: every test"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONOSLICE_BUILD_TESTS=ON \
    -DSONOSLICE_SANITIZE=address,undefined,float-cast-overflow >/dev/null
cmake --build build-sanitize --parallel "$jobs"
# A size too large to allocate must fail cleanly, not abort in the sanitizer.
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure --no-tests=error --parallel "$jobs"

echo "== Fuzzing"
bash tools/fuzz.sh "${FUZZ_SECONDS:-90}"
