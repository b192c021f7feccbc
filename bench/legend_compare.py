#!/usr/bin/python3
"""Legends side by side: CPU per picture of --legend against the same
picture without it, in colour and grey, at the default size; and the start
of a run without --legend and of --help, against BASELINE_BINARY (a build
from before legends) when given, so that a plain run is seen to cost what
it did. One worker (--jobs 1); runs alternate; ratios of medians.

    bench/legend_compare.py BUILD_DIR [ROUNDS] [SECONDS] [BASELINE_BINARY]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import alternate_per_window, bench_arguments  # noqa: E402

STYLES = {
    "default (jet)": [],
    "--legend": ["--legend"],
    "--colormap gray": ["--colormap", "gray"],
    "--colormap gray --legend": ["--colormap", "gray", "--legend"],
}
# What the issue asks: a legend costs at most 1.3 times the plain picture.
GOAL = 1.3


def start_times(binaries, args, rounds, work):
    """Median wall seconds of `rounds` alternating starts of each binary."""
    times = {name: [] for name in binaries}
    for _ in range(rounds):
        for name, binary in binaries.items():
            t = time.monotonic()
            subprocess.run([binary] + args, check=True, cwd=work, stdout=subprocess.DEVNULL)
            times[name].append(time.monotonic() - t)
    return {name: statistics.median(values) for name, values in times.items()}


def main():
    build, rounds, seconds, baseline = bench_arguments(60)
    picture_num, cpu, size = alternate_per_window(build, STYLES, rounds, seconds, baseline)
    print(f"{picture_num} pictures of 3 s at 44.1 kHz, 500 x 500, --jobs 1, "
          f"medians of {rounds} alternating runs")
    print(f"{'run':34} {'CPU ms/picture':>14} {'x plain':>8} {'KiB/picture':>11}  goal")
    failed = False
    for name in cpu:
        plain = "--colormap gray" if "gray" in name else "default (jet)"
        if name.startswith("baseline"):
            plain = "default (jet)"
        ratio = statistics.median(cpu[name]) / statistics.median(cpu[plain])
        goal = ""
        if "--legend" in name:
            met = ratio <= GOAL
            failed |= not met
            goal = f"<= {GOAL} {'met' if met else 'NOT MET'}"
        print(f"{name:34} {statistics.median(cpu[name]) * 1000:14.1f} {ratio:8.3f} "
              f"{size[name] / 1024:11.1f}  {goal}")
    binaries = {"this build": os.path.join(build, "sonoslice")}
    if baseline:
        binaries["baseline binary"] = baseline
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(build, "make_example_recording"),
                        os.path.join(work, "short.wav"), "1", "8000"], check=True)
        starts = 20 * rounds
        for label, args in [("--help", ["--help"]),
                            ("one 1-s picture, --size 16", ["short.wav", "1", "out", "--size", "16",
                                                            "--jobs", "1"])]:
            medians = start_times(binaries, args, starts, work)
            line = ", ".join(f"{name} {seconds * 1000:.2f} ms" for name, seconds in medians.items())
            print(f"start of {label} (median of {starts}): {line}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
