#!/usr/bin/python3
"""--pcen against the plain picture, side by side: CPU per window, lead-in
included, of windows of 3 s and of 30 s, on the default analysis and on
--like librosa. One worker (--jobs 1), runs alternating, so that drift of the
machine touches every contender alike; ratios of medians are the figures.

The lead-in is what the smoother needs to forget the state before it to
float32's resolution: about 16.6 time constants, 6.7 s at the default 0.4 s,
whatever the rate and hop. A window shorter than that pays for more frames
of lead-in than of its own: each of them read, transformed, its magnitudes'
square roots taken (and the bank applied), as a window's own frames are, so
that a 3-s window costs some 3.2 windows' transforms. With the per-value
power and formula four values at a time, that is most of what --pcen adds
to short windows; on 30-s ones the power (a logarithm and an exponential)
and the formula's square root and division for each value are.

    bench/pcen_compare.py BUILD_DIR [ROUNDS] [SECONDS]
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
CONTENDERS = {"plain": [], "--pcen": ["--pcen"], "--pcen --pcen-lead-in 0":
              ["--pcen", "--pcen-lead-in", "0"]}
GOAL = 1.3


def main():
    build, rounds, seconds, _ = bench_arguments(120)
    program = os.path.join(build, "sonoslice")
    print(f"a {seconds}-s recording at 44.1 kHz, pictures of 500 x 500, --jobs 1, "
          f"medians of {rounds} alternating runs")
    print(f"{'analysis':18} {'window':>6} {'contender':26} {'CPU ms/window':>13} "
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
                    goal = "" if name != "--pcen" else (
                        f"<= {GOAL} {'met' if ratio <= GOAL else 'MISSED'}")
                    print(f"{analysis:18} {step:>4} s {name:26} "
                          f"{statistics.median(times) * 1000:13.2f} {ratio:8.2f}  {goal}")


if __name__ == "__main__":
    main()
