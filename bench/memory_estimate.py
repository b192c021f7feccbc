#!/usr/bin/python3
"""The plan's memory estimate against the peak resident set each run
measures, across segment lengths, overlaps, steps, bands, formats, scales,
streams and workers: prints both and their ratio for each run, and fails
when any estimate is more than 25% from its peak.

    bench/memory_estimate.py BUILD_DIR [ROUNDS]

The peak of each run is the median of ROUNDS (default 3) runs.
"""
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "reference"))
from wav_file import wav_bytes  # noqa: E402

TOLERANCE = 0.25

# (name, recording, step, options); -n 1 and -j 1 unless the options say.
RUNS = [
    ("defaults, 1 s", "r44", "1", []),
    ("defaults, 10 s", "r44", "10", []),
    ("defaults, 60 s", "r44", "60", []),
    ("defaults, 3 s, size 2000", "r44", "3", ["--size", "2000"]),
    ("defaults, 3 s, size 16", "r44", "3", ["--size", "16"]),
    ("segment 1024, overlap 1023, 3 s", "r44", "3", ["--segment", "1024", "--overlap", "1023"]),
    ("segment 256, overlap 255, 3 s", "r44", "3", ["--segment", "256", "--overlap", "255"]),
    ("segment 4096, overlap 4000, 10 s", "r44", "10", ["--segment", "4096", "--overlap", "4000"]),
    ("segment 44100, overlap 44099, 1 s", "r44", "1", ["--segment", "44100", "--overlap", "44099"]),
    ("segment 441000, overlap 440999, 10 s", "r44", "10",
     ["--segment", "441000", "--overlap", "440999"]),
    ("segment 88200, overlap 88199, 2 s, npy", "r44", "2",
     ["--segment", "88200", "--overlap", "88199", "--format", "npy"]),
    ("defaults, 3 s, npy", "r44", "3", ["--format", "npy"]),
    ("defaults, 60 s, npy", "r44", "60", ["--format", "npy"]),
    ("segment 256, overlap 255, 3 s, npy", "r44", "3",
     ["--segment", "256", "--overlap", "255", "--format", "npy"]),
    ("mel, 128 bands, segment 2048, 10 s", "r44", "10",
     ["--frequency-scale", "mel", "--segment", "2048"]),
    ("mel, 512 bands, segment 4096, overlap 4000, 10 s", "r44", "10",
     ["--frequency-scale", "mel", "--bands", "512", "--segment", "4096", "--overlap", "4000"]),
    ("log, 64 bands, segment 8192, 30 s, npy", "r44", "30",
     ["--frequency-scale", "log", "--bands", "64", "--segment", "8192", "--format", "npy"]),
    ("top:80, segment 512, overlap 448, 10 s", "r44", "10",
     ["--levels", "top:80", "--segment", "512", "--overlap", "448"]),
    ("top:80, segment 1024, overlap 1000, 10 s", "r44", "10",
     ["--levels", "top:80", "--segment", "1024", "--overlap", "1000"]),
    ("8 kHz, defaults, 60 s", "r8", "60", []),
    ("standard input, 60 s", "-r44", "60", []),
    ("standard input, 30 s, npy", "-r44", "30", ["--format", "npy"]),
    ("2 workers, 4 pictures, 3 s", "r44", "3", ["-j", "2", "-n", "4"]),
    ("2 workers, segment 1024, overlap 1023, 3 s", "r44", "3",
     ["-j", "2", "-n", "4", "--segment", "1024", "--overlap", "1023"]),
    ("2 workers, 4 arrays, 10 s", "r44", "10", ["-j", "2", "-n", "4", "--format", "npy"]),
    ("background, 3 s", "r44", "3", ["--background", "median", "-s", "3"]),
    ("background, 60 s", "r44", "60", ["--background", "median", "-s", "60"]),
    ("background, 30 s, npy", "r44", "30", ["--background", "mean", "-s", "30", "--format", "npy"]),
    ("background, standard input, 60 s", "-r44", "60", ["--background", "median", "-s", "60"]),
    ("background, 2 workers, 10 s", "r44", "10",
     ["--background", "p10", "-j", "2", "-n", "4", "-s", "10"]),
]


def peak_rss_bytes(command, stdin_path):
    """Peak resident set of one run, in bytes, as GNU time reports it: a
    Python parent would count its own resident set, which a child keeps
    until its exec, in the child's peak."""
    with open(stdin_path or os.devnull, "rb") as stdin:
        err = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True, stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True).stderr
    return int(err.strip().splitlines()[-1]) * 1024


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    program = os.path.join(build, "sonoslice")
    estimator = os.path.join(build, "bench", "memory_estimate")
    rng = np.random.default_rng(7)
    failed = []
    with tempfile.TemporaryDirectory() as workdir:
        recordings = {}
        for name, rate, seconds in (("r44", 44100, 130), ("r8", 8000, 130)):
            path = os.path.join(workdir, name + ".wav")
            samples = np.round(rng.normal(0, 3000, rate * seconds)).astype("<i2")
            with open(path, "wb") as f:
                f.write(wav_bytes(1, 16, rate, samples, 1))
            recordings[name] = path
        print(f"{'run':52s} {'estimate':>10s} {'peak':>10s} {'ratio':>6s} workers")
        for name, recording, step, options in RUNS:
            stream = recording.startswith("-")
            path = recordings[recording.lstrip("-")]
            args = ["-" if stream else path, step, os.path.join(workdir, "out")] + options
            if "-n" not in options:
                args += ["-n", "1"]
            if "-j" not in options:
                args += ["-j", "1"]
            estimate, workers = subprocess.run(
                [estimator] + args, check=True, capture_output=True, text=True,
                stdin=open(path, "rb") if stream else None).stdout.split()
            peaks = [peak_rss_bytes([program] + args, path if stream else None)
                     for _ in range(rounds)]
            peak = statistics.median(peaks)
            ratio = float(estimate) / peak
            mark = "" if abs(ratio - 1.0) <= TOLERANCE else "  <- beyond 25%"
            if mark:
                failed.append(name)
            print(f"{name:52s} {float(estimate) / 2**20:8.1f}Mi {peak / 2**20:8.1f}Mi "
                  f"{ratio:6.2f} {workers}{mark}")
    print("all within 25%" if not failed else f"{len(failed)} beyond 25%")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
