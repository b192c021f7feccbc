#!/usr/bin/python3
"""Pictures of long windows against an earlier binary, side by side: CPU per
window of the plain picture, --pcen and --background median at windows of
3, 30 and 120 s (--jobs 1), this build and OLD taking turns in each round,
so that drift of the machine touches both alike; ratios of medians are the
figures.

A picture shrinks a long window's segments to its width, reading two of them
for each column it draws: a 30-s window at the default analysis has 5,906
segments for a picture 500 wide. Only those read need a level (or a PCEN
value).

    bench/long_window_compare.py BUILD_DIR [ROUNDS] [SECONDS] [OLD]
"""
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import bench_arguments, timed  # noqa: E402

KINDS = {"plain": [], "--pcen": ["--pcen"], "--background median": ["--background", "median"]}
STEPS = (3, 30, 120)


def main():
    build, rounds, seconds, old = bench_arguments(600)
    binaries = {"this build": os.path.join(build, "sonoslice")}
    if old:
        binaries["earlier binary"] = old
    print(f"a {seconds}-s recording at 44.1 kHz, pictures of 500 x 500, --jobs 1, "
          f"medians of {rounds} alternating runs")
    print(f"{'window':>6} {'kind':22} {'binary':16} {'CPU ms/window':>13} {'x earlier':>9}")
    with tempfile.TemporaryDirectory() as work:
        recording = os.path.join(work, "recording.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), recording, str(seconds),
                        "44100"], check=True)
        out = os.path.join(work, "out")
        for step in STEPS:
            window_num = seconds // step
            for kind, options in KINDS.items():
                cpu = {name: [] for name in binaries}
                for _ in range(rounds):
                    for name, binary in binaries.items():
                        command = [binary, recording, str(step), out, "--jobs", "1"] + options
                        cpu[name].append(timed(command)[1] / window_num)
                base = statistics.median(cpu["earlier binary"]) if old else None
                for name, times in cpu.items():
                    ms = statistics.median(times) * 1000
                    ratio = f"{statistics.median(times) / base:9.2f}" if base else ""
                    print(f"{step:>4} s {kind:22} {name:16} {ms:13.2f} {ratio}")


if __name__ == "__main__":
    main()
