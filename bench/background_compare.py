#!/usr/bin/python3
"""--background against the plain picture, side by side: CPU per window,
context included, of windows of 3 s and of 30 s, on the default analysis and
on --like librosa. One worker (--jobs 1), runs alternating, so that drift of
the machine touches every contender alike; ratios of medians are the
figures.

Each window's background is taken over one frame in 4 (in runs of 8) of the
window and a window's length each side, and fewer for windows of more than
1,365 frames (about 1,000 in all): for short windows half a window's spectra
more, and for each value read a level scaled by its row's background.

A 600-s recording by default: 20 windows of 30 s, nearly all with context
on both sides, and a process's one-off costs spread as over the users'
recordings of hours, not standing for a quarter of a 30-s window's.

    bench/background_compare.py BUILD_DIR [ROUNDS] [SECONDS]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import bench_arguments, compare_with_plain  # noqa: E402

ANALYSES = {"default analysis": [], "--like librosa": ["--like", "librosa"]}
CONTENDERS = {"plain": [], "--background median": ["--background", "median"],
              "--background mean": ["--background", "mean"],
              "--background p10": ["--background", "p10"]}
GOAL = 1.3


def main():
    build, rounds, seconds, _ = bench_arguments(600)
    compare_with_plain(build, ANALYSES, CONTENDERS,
                       lambda name: GOAL if name != "plain" else None, rounds, seconds)


if __name__ == "__main__":
    main()
