#!/usr/bin/env bash
# Sets up, builds in Release and pictures a 10-second example recording that
# the project synthesises itself. The paths of the pictures are printed.
# Each step says what it does first, on standard error, since the first
# run on a fresh machine spends minutes installing and compiling.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "demo.sh: $*" >&2; }

# The program and the example's writer take about 100 CPU-seconds to
# compile from nothing (measured with /usr/bin/time on this project's
# Release build); linking, and the files others wait for, do not spread
# over cores, so no estimate goes below 20 seconds.
first_build_time() {
    local seconds=$(( 100 / $(nproc) ))
    [ "$seconds" -ge 20 ] || seconds=20
    echo "$seconds s"
}

say "checking the build's Debian packages: missing ones are installed with apt-get" \
    "(a minute or two on a fresh machine, most of it downloading)"
bash tools/setup.sh build
say "configuring a Release build in build-demo/"
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DSONOSLICE_BUILD_TESTS=OFF >/dev/null
if [ -x build-demo/sonoslice ]; then
    say "building sonoslice in build-demo/ (only what changed since the last build)"
else
    say "building sonoslice in build-demo/ on $(nproc) cores: the first build takes about" \
        "$(first_build_time) on an idle machine (later ones only recompile what changed)"
fi
started=$SECONDS
cmake --build build-demo --parallel "$(nproc)" --target sonoslice make_example_recording >/dev/null
say "built in $((SECONDS - started)) s"
say "synthesising a 10-second example recording: example/example.wav"
mkdir -p example
build-demo/make_example_recording example/example.wav 10
say "picturing it in 3-second windows into example/pictures/"
build-demo/sonoslice --like viewing example/example.wav 3 example/pictures
