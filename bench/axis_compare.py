#!/usr/bin/python3
"""Frequency axes and array files side by side, in one go: CPU per picture of
--frequency-scale mel --segment 2048 (and a few other axes) against the
default picture, and CPU per window of --format npy against the default PNG
run. One worker (--jobs 1), so that CPU time is the work of the windows
alone; runs alternate, so drift of the machine touches every contender
alike; ratios of medians are the figures.

    bench/axis_compare.py BUILD_DIR [ROUNDS] [SECONDS] [BASELINE_BINARY]

With BASELINE_BINARY (say a build of an earlier commit), its default run
alternates with the others too: the default picture must cost what it did.
"""
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import alternate_per_window, bench_arguments  # noqa: E402

DEFAULT = "default (linear, 256, png)"
RUNS = {
    DEFAULT: [],
    "--frequency-scale mel --segment 2048": ["--frequency-scale", "mel", "--segment", "2048"],
    "--frequency-scale mel": ["--frequency-scale", "mel"],
    "--frequency-scale log --bands 256": ["--frequency-scale", "log", "--bands", "256"],
    "--segment 1024 --max-frequency 5000": ["--segment", "1024", "--max-frequency", "5000"],
    "--format npy": ["--format", "npy"],
    "--format npy --frequency-scale mel": ["--format", "npy", "--frequency-scale", "mel"],
}

# What the issue asks of each, against the default: the limit of the CPU ratio.
GOALS = {
    "--frequency-scale mel --segment 2048": 1.3,
    "--format npy": 0.5,
}


def main():
    build, rounds, seconds, baseline = bench_arguments(120)
    window_num, cpu, size = alternate_per_window(build, RUNS, rounds, seconds, baseline)
    base = statistics.median(cpu[DEFAULT])
    print(f"{window_num} windows of 3 s at 44.1 kHz, pictures 500 x 500, --jobs 1, "
          f"medians of {rounds} alternating runs")
    print(f"{'run':40} {'CPU ms/window':>13} {'x default':>9} {'KiB/file':>9}  goal")
    for name in cpu:
        ms = statistics.median(cpu[name]) * 1000
        ratio = statistics.median(cpu[name]) / base
        goal = ""
        if name in GOALS:
            goal = f"<= {GOALS[name]} {'met' if ratio <= GOALS[name] else 'MISSED'}"
        print(f"{name:40} {ms:13.2f} {ratio:9.3f} {size[name] / 1024:9.1f}  {goal}")


if __name__ == "__main__":
    main()
