#!/usr/bin/python3
"""Runs the program on synthesised recordings and compares every picture,
pixel by pixel, with the scipy + OpenCV reference computed in double
precision. Only a level within rounding distance of a level boundary may
differ, and then by one.

    compare_with_reference.py PROGRAM
"""
import os
import subprocess
import sys
import tempfile

import warnings

import cv2
import numpy as np

from spectrogram_reference import picture, scaled_levels, windows
from wav_file import wav_bytes

RNG = np.random.default_rng(20261215)


def signal(rate, seconds):
    """Tones, a sweep and a burst of noise, in -1 .. 1."""
    t = np.arange(int(rate * seconds)) / rate
    sweep = np.sin(2 * np.pi * (50 + 0.2 * rate * t / seconds) * t)
    tones = 0.3 * np.sin(2 * np.pi * 0.11 * rate * t) + 0.1 * np.sin(2 * np.pi * 0.37 * rate * t)
    noise = RNG.uniform(-0.5, 0.5, t.size) * (t % 2 < 0.5)
    return 0.5 * sweep + tones + noise


def stored(x, kind):
    """Samples in the scale each encoding stores, with the numpy type to write."""
    if kind == "u8":
        return np.clip(np.round(128 + 120 * x), 0, 255).astype(np.uint8), 1, 8
    if kind == "s16":
        return np.round(20000 * x).astype("<i2"), 1, 16
    if kind == "s24":
        return np.round(4000000 * x).astype("<i4"), 1, 24
    if kind == "s32":
        return np.round(1e9 * x).astype("<i4"), 1, 32
    if kind == "f32":
        return (0.8 * x).astype("<f4"), 3, 32
    raise ValueError(kind)


# name, encoding, sample rate, seconds, channels, step, size
CASES = [
    ("8-bit stereo", "u8", 8000, 7, 2, 3, 500),
    ("16-bit stereo, busy second channel", "s16", 44100, 6, 2, 3, 500),
    ("24-bit mono", "s24", 16000, 4, 1, 2, 500),
    ("32-bit PCM", "s32", 22050, 3, 2, 3, 500),
    ("32-bit float", "f32", 48000, 3, 2, 3, 500),
    ("odd window shorter than 256 samples", "s16", 67, 9, 2, 3, 500),
    ("size other than 500", "s16", 11025, 6, 2, 2, 333),
]


def allowed_pictures(window, rate, size):
    """The reference picture, and the same with every level that lies within
    rounding distance of a boundary taken down, and up."""
    levels = scaled_levels(window, rate)
    slack = 1e-9 * np.maximum(1.0, np.abs(levels))
    exact = np.floor(levels)
    low = np.floor(levels - slack).clip(0, 255)
    high = np.floor(levels + slack).clip(0, 255)
    return [picture(v.astype(np.uint8), size) for v in (exact, low, high)]


def check_case(program, workdir, case):
    name, kind, rate, seconds, channel_num, step, size = case
    x = signal(rate, seconds)
    channel_0, format_tag, bits = stored(x, kind)
    channels = [channel_0]
    if channel_num == 2:
        channels.append(stored(RNG.uniform(-1, 1, x.size), kind)[0])
    interleaved = np.stack(channels, axis=1).reshape(-1)
    path = os.path.join(workdir, "rec.wav")
    with open(path, "wb") as f:
        f.write(wav_bytes(format_tag, bits, rate, interleaved, channel_num))
    out_dir = os.path.join(workdir, "out_" + kind + str(rate) + str(size))
    listed = subprocess.run([program, path, str(step), out_dir, "--size", str(size)],
                            check=True, capture_output=True, text=True).stdout.split()
    samples = channel_0.astype(np.float64)
    failures = []
    expected_names = []
    for start, end, span in windows(rate, samples.size, step):
        file_name = f"{out_dir}/from_{start:04d}_to_{end:04d}.png"
        expected_names.append(file_name)
        got = cv2.imread(file_name, cv2.IMREAD_UNCHANGED)
        exact, low, high = allowed_pictures(samples[span], rate, size)
        if got is None or got.shape != exact.shape:
            failures.append(f"{file_name}: missing or wrong shape")
            continue
        ok = np.zeros(exact.shape[:2], dtype=bool)
        for allowed in (exact, low, high):
            ok |= np.all(got == allowed, axis=2)
        if not ok.all():
            failures.append(f"{file_name}: {np.count_nonzero(~ok)} pixels differ")
        elif not np.array_equal(got, exact):
            print(f"  note: {file_name} differs only at borderline levels")
    if listed != expected_names:
        failures.append(f"listed {listed}, expected {expected_names}")
    if not expected_names:
        failures.append("the case makes no picture")
    print(("FAIL " if failures else "ok   ") + f"{name}: {len(expected_names)} pictures")
    for failure in failures:
        print("    " + failure)
    return not failures


def main():
    # scipy warns that a short window is one segment of its own length.
    warnings.simplefilter("ignore", UserWarning)
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as workdir:
        results = [check_case(program, workdir, case) for case in CASES]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
