#!/usr/bin/python3
"""--background against the plain picture, side by side: CPU per window,
context included, of windows of 3 s and of 30 s, on the default analysis and
on --like librosa. One worker (--jobs 1), runs alternating, so that drift of
the machine touches every contender alike; ratios of medians are the
figures.

Each window's background is taken over its own frames and one frame in 4 of
a window's length each side: half a window's spectra more, and each of the
window's values a logarithm in place of a table look-up.

    bench/background_compare.py BUILD_DIR [ROUNDS] [SECONDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import bench_arguments, timed  # noqa: E402

ANALYSES = {"default analysis": [], "--like librosa": ["--like", "librosa"]}
CONTENDERS = {"plain": [], "--background median": ["--background", "median"],
              "--background mean": ["--background", "mean"],
              "--background p10": ["--background", "p10"]}
GOAL = 1.3


def main():
    build, rounds, seconds, _ = bench_arguments(120)
    program = os.path.join(build, "sonoslice")
    print(f"a {seconds}-s recording at 44.1 kHz, pictures of 500 x 500, --jobs 1, "
          f"medians of {rounds} alternating runs")
    print(f"{'analysis':18} {'window':>6} {'contender':22} {'CPU ms/window':>13} "
          f"{'x plain':>8}  goal")
    with tempfile.TemporaryDirectory() as work:
        recording = os.path.join(work, "recording.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), recording, str(seconds),
                        "44100"], check=True)
        for analysis, analysis_options in ANALYSES.items():
            for step in (3, 30):
                window_num = seconds // step
                cpu = {name: [] for name in CONTENDERS}
                for _ in range(rounds):
                    for i, (name, options) in enumerate(CONTENDERS.items()):
                        out = os.path.join(work, f"out{i}")
                        command = [program, recording, str(step), out, "--jobs", "1"]
                        cpu[name].append(timed(command + analysis_options + options)[1] /
                                         window_num)
                base = statistics.median(cpu["plain"])
                for name, times in cpu.items():
                    ratio = statistics.median(times) / base
                    goal = "" if name == "plain" else (
                        f"<= {GOAL} {'met' if ratio <= GOAL else 'MISSED'}")
                    print(f"{analysis:18} {step:>4} s {name:22} "
                          f"{statistics.median(times) * 1000:13.2f} {ratio:8.2f}  {goal}")


if __name__ == "__main__":
    main()
