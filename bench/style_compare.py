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
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import timed  # noqa: E402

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
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 120
    program = os.path.join(build, "sonoslice")
    baseline = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
    with tempfile.TemporaryDirectory() as work:
        recording = os.path.join(work, "recording.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), recording, str(seconds),
                        "44100"], check=True)
        picture_num = seconds // 3
        runs = {name: (program, options) for name, options in STYLES.items()}
        if baseline:
            runs["baseline binary, default"] = (baseline, [])
        cpu = {name: [] for name in runs}
        size = {}
        for _ in range(rounds):
            for i, (name, (binary, options)) in enumerate(runs.items()):
                out = os.path.join(work, f"out{i}")
                cpu[name].append(timed([binary, recording, "3", out, "--jobs", "1"] + options)[1]
                                 / picture_num)
                files = os.listdir(out)
                assert len(files) == picture_num, (name, len(files))
                size[name] = sum(os.path.getsize(os.path.join(out, f)) for f in files) / len(files)
        base = statistics.median(cpu["default (jet, fixed scale)"])
        base_size = size["default (jet, fixed scale)"]
        print(f"{picture_num} pictures of 3 s at 44.1 kHz, 500 x 500, --jobs 1, "
              f"medians of {rounds} alternating runs")
        print(f"{'style':46} {'CPU ms/picture':>14} {'x default':>9} {'KiB/picture':>11} "
              f"{'x default':>9}  goal")
        worst_map = 0.0
        for name in runs:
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
