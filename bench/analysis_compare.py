#!/usr/bin/python3
"""The analysis options side by side, in one go: CPU per picture of each
window function, linear detrend and centred segments against the default
picture (and, with BASELINE_BINARY, against the default of that binary:
an earlier build must cost what this one does); then CPU per window of
--like torchaudio --format npy against torchaudio's own MelSpectrogram, its
decibels and np.save of each window in a warm Python loop on one thread.
One worker (--jobs 1); runs alternate, so drift of the machine touches every
contender alike; ratios of medians are the figures.

    bench/analysis_compare.py BUILD_DIR [ROUNDS] [SECONDS] [BASELINE_BINARY]
"""
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import alternate_per_window, bench_arguments, timed  # noqa: E402

DEFAULT = "default (tukey:0.25, png)"
DEFAULT_NPY = "--format npy (tukey:0.25)"
WINDOWS = ("hann", "hamming", "blackman", "blackmanharris", "bartlett", "boxcar", "kaiser:8.6",
           "tukey:0.5")
RUNS = {DEFAULT: []}
# A picture's cost depends on what it shows (its compression), so each
# window's own cost is that of its arrays, beside the default's.
for window in WINDOWS:
    RUNS[f"--window {window}"] = ["--window", window]
RUNS[DEFAULT_NPY] = ["--format", "npy"]
for window in WINDOWS:
    RUNS[f"--format npy --window {window}"] = ["--format", "npy", "--window", window]
RUNS["--detrend linear"] = ["--detrend", "linear"]
RUNS["--detrend none --scaling none"] = ["--detrend", "none", "--scaling", "none"]
RUNS["--center reflect"] = ["--center", "reflect"]

# What the issue asks of each against the default: the limit of the CPU ratio.
WINDOW_GOAL = 1.0
BASELINE_GOAL = 1.02
TORCHAUDIO_GOAL = 0.2

TORCHAUDIO_LOOP = r"""
import sys, time
import numpy as np, scipy.io.wavfile, torch, torchaudio
torch.set_num_threads(1)
rate, samples = scipy.io.wavfile.read(sys.argv[1])
channel = torch.tensor(samples[:, 0] if samples.ndim > 1 else samples, dtype=torch.float32)
transform = torchaudio.transforms.MelSpectrogram(rate)
step = 3 * rate
count = channel.numel() // step
def one_pass(out):
    for i in range(count):
        with torch.no_grad():
            s = transform(channel[i * step:(i + 1) * step])
            db = 10 * torch.log10(torch.clamp(s, min=1e-10))
        np.save(f"{out}/from_{3 * i:04d}_to_{3 * i + 3:04d}.npy", db.numpy())
one_pass(sys.argv[2])  # warm: plans, allocations, the filter bank
times = []
for _ in range(int(sys.argv[3])):
    start = time.process_time()
    one_pass(sys.argv[2])
    times.append((time.process_time() - start) / count)
print(" ".join(str(t) for t in times))
"""


def torchaudio_against_program(build, rounds, seconds):
    """CPU seconds per window of each alternating round: the program's whole
    --like torchaudio --format npy run, and one pass of torchaudio's warm
    loop."""
    program = os.path.join(build, "sonoslice")
    window_num = seconds // 3
    ours, theirs = [], []
    with tempfile.TemporaryDirectory() as work:
        recording = os.path.join(work, "recording.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), recording, str(seconds),
                        "44100"], check=True)
        torch_out = os.path.join(work, "torch")
        os.makedirs(torch_out)
        for _ in range(rounds):
            ours.append(timed([program, recording, "3", os.path.join(work, "ours"), "--jobs",
                               "1", "--like", "torchaudio", "--format", "npy"])[1] / window_num)
            out = subprocess.run(["/usr/bin/python3", "-c", TORCHAUDIO_LOOP, recording, torch_out,
                                  "1"], check=True, capture_output=True, text=True).stdout
            theirs.append(float(out.split()[0]))
        # The two wrote the same arrays, within torchaudio's single precision.
        name = "from_0000_to_0003.npy"
        a = np.load(os.path.join(work, "ours", name)).astype(np.float64)
        b = np.load(os.path.join(torch_out, name)).astype(np.float64)
        held = b > b.max() - 90
        worst = np.abs(a - b)[held].max()
    return window_num, ours, theirs, worst


def main():
    build, rounds, seconds, baseline = bench_arguments(120)
    window_num, cpu, size = alternate_per_window(build, RUNS, rounds, seconds, baseline)
    print(f"{window_num} windows of 3 s at 44.1 kHz, pictures 500 x 500, --jobs 1, "
          f"medians of {rounds} alternating runs")
    print(f"{'run':40} {'CPU ms/window':>13} {'x default':>9}  goal (npy runs: x the npy default)")
    for name in cpu:
        npy = name.startswith("--format npy")
        ratio = statistics.median(cpu[name]) / statistics.median(cpu[DEFAULT_NPY if npy
                                                                    else DEFAULT])
        goal = ""
        if name.startswith("baseline"):
            goal = f"this default <= {BASELINE_GOAL} x it: " + (
                "met" if 1 / ratio <= BASELINE_GOAL else "MISSED")
        elif name.startswith("--format npy --window"):
            goal = f"<= {WINDOW_GOAL} within 0.02: " + (
                "met" if ratio <= WINDOW_GOAL + 0.02 else "MISSED")
        print(f"{name:40} {statistics.median(cpu[name]) * 1000:13.2f} {ratio:9.3f}  {goal}")

    window_num, ours, theirs, worst = torchaudio_against_program(build, rounds, seconds)
    ratio = statistics.median(ours) / statistics.median(theirs)
    print(f"\n--like torchaudio --format npy, {window_num} windows, medians of {rounds} "
          "alternating rounds")
    print(f"{'program, whole run per window':40} {statistics.median(ours) * 1000:13.2f} ms")
    print(f"{'torchaudio warm loop, 1 thread':40} {statistics.median(theirs) * 1000:13.2f} ms")
    print(f"ratio {ratio:.3f} (goal <= {TORCHAUDIO_GOAL}: "
          f"{'met' if ratio <= TORCHAUDIO_GOAL else 'MISSED'}); arrays at most "
          f"{worst:.4f} dB apart above -90 dB of the peak")


if __name__ == "__main__":
    main()
