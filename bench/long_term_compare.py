#!/usr/bin/python3
"""Long-term spectrograms, side by side: the CPU of the program's
`--long-term 5 --format npy` over an hour of 48 kHz mono against the float64
numpy/scipy script of tests/reference/long_term_reference.py computing the
same bins (their arrays checked to agree), in alternating rounds, the ratio
of medians the figure; then a day of 48 kHz mono as a deployment of 24
hourly recordings on the clock, and DAYS days of them, in CPU and peak
memory, to show that memory does not grow with the deployment.

    bench/long_term_compare.py BUILD_DIR [ROUNDS [DAYS]]
"""
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "..", "tests", "reference", "long_term_reference.py")
sys.path.insert(0, os.path.join(HERE, "..", "tests", "reference"))
from wav_file import riff_header  # noqa: E402
from timing import timed  # noqa: E402

RATE = 48000


def write_hour(path):
    """An hour of 16-bit mono: a slow chirp and noise, a minute at a time."""
    rng = np.random.default_rng(36)
    with open(path, "wb") as f:
        f.write(riff_header(1, 1, RATE, 16, 3600 * RATE * 2))
        t = np.arange(60 * RATE) / RATE
        for minute in range(60):
            x = 3000 * np.sin(2 * np.pi * (500 + 100 * minute) * t) + rng.normal(0, 1000, t.size)
            f.write(np.round(x).astype("<i2").tobytes())


def deployment_list(work, hour, days):
    """A list of hourly recordings from 2024-06-12 on, each a hard link to
    the same hour, as a recorder names them."""
    listing = os.path.join(work, f"days{days}.txt")
    with open(listing, "w") as f:
        for h in range(24 * days):
            name = os.path.join(work, f"SITE_202406{12 + h // 24:02d}_{h % 24:02d}0000.wav")
            if not os.path.exists(name):
                os.link(hour, name)
            f.write(name + "\n")
    return listing


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    days = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    program = os.path.join(build, "sonoslice")
    with tempfile.TemporaryDirectory() as work:
        hour = os.path.join(work, "hour.wav")
        write_hour(hour)
        program_cpu, reference_cpu = [], []
        for r in range(rounds):
            ours = os.path.join(work, f"ours{r}")
            theirs = os.path.join(work, f"theirs{r}")
            program_cpu.append(timed([program, hour, "3600", ours, "--long-term", "5",
                                      "--format", "npy"])[1])
            reference_cpu.append(timed(["/usr/bin/python3", REFERENCE, hour, "3600", theirs,
                                        "--long-term", "5"])[1])
        name = "from_0000_to_3600.npy"
        a, b = np.load(os.path.join(ours, name)), np.load(os.path.join(theirs, name))
        assert a.shape == b.shape and np.allclose(a, b, rtol=1e-5, atol=1e-4), "arrays differ"
        ours_median = statistics.median(program_cpu)
        theirs_median = statistics.median(reference_cpu)
        print(f"an hour of 48 kHz, --long-term 5 --format npy: program {ours_median:.2f} s CPU, "
              f"numpy/scipy {theirs_median:.2f} s CPU (medians of {rounds}): "
              f"ratio {ours_median / theirs_median:.3f}")
        for span in sorted({1, days}):
            listing = deployment_list(work, hour, span)
            wall, cpu, peak, _ = timed([program, "--batch", listing, "86400",
                                        os.path.join(work, f"deployment{span}"), "--long-term",
                                        "5", "--format", "npy"])
            print(f"{span} day(s) of 48 kHz mono as hourly recordings: {cpu:.1f} s CPU, "
                  f"{wall:.1f} s wall, peak {peak:.0f} MiB")


if __name__ == "__main__":
    main()
