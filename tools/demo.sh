#!/usr/bin/env bash
# Sets up, builds in Release and pictures a 10-second example recording that
# the project synthesises itself. The paths of the pictures are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSONOSLICE_BUILD_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)" >/dev/null
mkdir -p example
build/make_example_recording example/example.wav 10
build/sonoslice example/example.wav 3 example/pictures
