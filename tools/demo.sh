#!/usr/bin/env bash
# Sets up, builds in Release and pictures a 10-second example recording that
# the project synthesises itself. The paths of the pictures are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh build
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DSONOSLICE_BUILD_TESTS=OFF >/dev/null
cmake --build build-demo --parallel "$(nproc)" >/dev/null
mkdir -p example
build-demo/make_example_recording example/example.wav 10
build-demo/sonoslice example/example.wav 3 example/pictures
