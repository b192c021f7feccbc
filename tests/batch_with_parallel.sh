#!/usr/bin/env bash
# The README's batch recipe for one machine, run for real with GNU parallel on
# a few synthesised recordings, one of them broken.
#
#   batch_with_parallel.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir recordings
"$build/make_example_recording" recordings/short.wav 4 8000
"$build/make_example_recording" recordings/longer.wav 9 8000
"$build/make_example_recording" "recordings/with space.wav" 6 8000
echo "not a recording" > recordings/broken.wav
export PATH="$build:$PATH"

# As in the README: one run per recording, each on one core.
status=0
find recordings -name '*.wav' -print0 |
    parallel -0 --will-cite --jobs "$(nproc)" --joblog runs.log \
        sonoslice --jobs 1 --size 64 {} 2 pictures/{/.} >listed.txt 2>errors.txt || status=$?

fail() { echo "batch_with_parallel: $*" >&2; exit 1; }
[ "$status" -eq 1 ] || fail "parallel should count one failed run, got status $status"
grep -q "^sonoslice: error: .*recordings/broken.wav" errors.txt || fail "no diagnostic for broken.wav"
for expected in "short 2" "longer 4" "with space 3"; do
    name=${expected% *}
    count=${expected##* }
    got=$(find "pictures/$name" -name 'from_*.png' | wc -l)
    [ "$got" -eq "$count" ] || fail "pictures/$name holds $got pictures, expected $count"
    listed=$(grep -c "^pictures/$name/from_" listed.txt || true)
    [ "$listed" -eq "$count" ] || fail "$listed paths listed for $name, expected $count"
done
[ "$(wc -l <listed.txt)" -eq 9 ] || fail "unexpected lines on standard output"
pngcheck -q pictures/*/*.png >&2 || fail "pngcheck refused an image"
echo "batch_with_parallel: ok"
