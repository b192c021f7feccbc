#!/usr/bin/python3
"""Picture styles side by side, in one go: CPU per picture of --colormap gray,
--levels top:80, a fixed dB range and every colour map against the default
jet picture on the fixed scale, and bytes per picture of each. One worker
(--jobs 1), so that CPU time is the work of the pictures alone; runs
alternate, so drift of the machine touches every contender alike; ratios of
medians are the figures.

    bench/style_compare.py BUILD_DIR [ROUNDS] [SECONDS] [BASELINE_BINARY]

With BASELINE_BINARY (say a build of an earlier commit), its default run
alternates with the others too: the default picture must cost what it did.
"""
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import alternate_per_window, bench_arguments  # noqa: E402

STYLES = {
    "default (jet, fixed scale)": [],
    "--colormap gray": ["--colormap", "gray"],
    "--levels top:80": ["--levels", "top:80"],
    "--levels -20:100": ["--levels", "-20:100"],
    "--colormap gray --levels top:80 --full-scale": ["--colormap", "gray", "--levels", "top:80",
                                                     "--full-scale"],
}
for name in ["viridis", "magma", "inferno", "plasma", "cividis", "turbo"]:
    STYLES["--colormap " + name] = ["--colormap", name]

# What the issue asks of each, against the default: (limit of the CPU ratio,
# limit of the bytes ratio); a colour map must stay within 5% of jet.
GOALS = {
    "--colormap gray": (0.8, 0.4),
    "--levels top:80": (1.1, None),
}


def main():
    build, rounds, seconds, baseline = bench_arguments(120)
    picture_num, cpu, size = alternate_per_window(build, STYLES, rounds, seconds, baseline)
    base = statistics.median(cpu["default (jet, fixed scale)"])
    base_size = size["default (jet, fixed scale)"]
    print(f"{picture_num} pictures of 3 s at 44.1 kHz, 500 x 500, --jobs 1, "
          f"medians of {rounds} alternating runs")
    print(f"{'style':46} {'CPU ms/picture':>14} {'x default':>9} {'KiB/picture':>11} "
          f"{'x default':>9}  goal")
    worst_map = 0.0
    for name in cpu:
        ms = statistics.median(cpu[name]) * 1000
        ratio = statistics.median(cpu[name]) / base
        size_ratio = size[name] / base_size
        goal = ""
        if name in GOALS:
            cpu_goal, bytes_goal = GOALS[name]
            goal = f"CPU <= {cpu_goal} {'met' if ratio <= cpu_goal else 'MISSED'}"
            if bytes_goal:
                goal += (f", bytes <= {bytes_goal} "
                         f"{'met' if size_ratio <= bytes_goal else 'MISSED'}")
        elif name.startswith("--colormap") and "gray" not in name:
            worst_map = max(worst_map, abs(ratio - 1))
            goal = f"within 5% {'met' if abs(ratio - 1) <= 0.05 else 'MISSED'}"
        print(f"{name:46} {ms:14.2f} {ratio:9.3f} {size[name] / 1024:11.1f} "
              f"{size_ratio:9.3f}  {goal}")
    print(f"largest difference of a colour map from jet: {100 * worst_map:.1f}%")


if __name__ == "__main__":
    main()
