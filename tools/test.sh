#!/usr/bin/env bash
# Sets up, builds in Release with tests and benchmarks, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSONOSLICE_BUILD_TESTS=ON \
    -DSONOSLICE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
