#!/usr/bin/python3
"""--pcen against the plain picture, side by side: CPU per window, lead-in
included, of windows of 3 s and of 30 s, on the default analysis and on
--like librosa. One worker (--jobs 1), runs alternating, so that drift of the
machine touches every contender alike; ratios of medians are the figures.

The lead-in is what the smoother needs to forget the state before it to
float32's resolution: about 16.6 time constants, 6.7 s at the default 0.4 s,
whatever the rate and hop. Its frames are the last frames of the windows
before, which their makers hand over, so a run pays for them once, in the
windows' own pictures; what --pcen adds is the smoother's step for each
value, and for the values a picture reads (two segments for each of its
columns) the power (a logarithm and an exponential four values at a time)
and the formula's square root and division.

A 600-s recording by default: 20 windows of 30 s, so that what a process
pays once (starting, planning its transforms, first touching its buffers)
does not stand for a quarter of a window's cost, as it did over 120 s; the
users' recordings run to hours and weeks.

    bench/pcen_compare.py BUILD_DIR [ROUNDS] [SECONDS]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import bench_arguments, compare_with_plain  # noqa: E402

ANALYSES = {"default analysis": [], "--like librosa": ["--like", "librosa"]}
CONTENDERS = {"plain": [], "--pcen": ["--pcen"], "--pcen --pcen-lead-in 0":
              ["--pcen", "--pcen-lead-in", "0"]}
GOAL = 1.3


def main():
    build, rounds, seconds, _ = bench_arguments(600)
    compare_with_plain(build, ANALYSES, CONTENDERS,
                       lambda name: GOAL if name == "--pcen" else None, rounds, seconds)


if __name__ == "__main__":
    main()
