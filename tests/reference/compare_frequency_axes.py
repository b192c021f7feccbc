#!/usr/bin/python3
"""Runs the program with segment lengths, overlaps, frequency ranges and mel
and log axes on synthesised recordings, as pictures and as arrays, and
compares them with the scipy + numpy reference computed in double
precision: pictures pixel by pixel (a level within rounding distance of a
level boundary may differ by one), arrays loaded with np.load by shape,
dtype and value (within float32 rounding).

    compare_frequency_axes.py PROGRAM
"""
import os
import subprocess
import sys
import tempfile
import warnings

import cv2
import numpy as np

from compare_with_reference import signal, stored
from spectrogram_reference import axis_power, decibels, levels_of_power, picture, windows
from wav_file import wav_bytes

# name, sample rate, seconds, step, size, options
CASES = [
    ("512-sample segments", 16000, 5, 2, 300, ["--segment", "512"]),
    ("length not a power of two, overlap, a range", 22050, 4, 2, 200,
     ["--segment", "1000", "--overlap", "300", "--min-frequency", "300",
      "--max-frequency", "5000.5"]),
    ("odd length, range on bins", 8000, 5, 2, 160,
     ["--segment", "255", "--overlap", "17", "--min-frequency", "1000",
      "--max-frequency", "3000"]),
    ("mel, 2048-sample segments", 44100, 4, 2, 400,
     ["--frequency-scale", "mel", "--segment", "2048"]),
    ("mel of 40 bands from 100 Hz to 3 kHz", 8000, 5, 2, 250,
     ["--frequency-scale", "mel", "--bands", "40", "--min-frequency", "100",
      "--max-frequency", "3000"]),
    ("mel below 1 kHz, no overlap", 8000, 4, 2, 120,
     ["--frequency-scale", "mel", "--bands", "20", "--segment", "100", "--overlap", "0",
      "--max-frequency", "900"]),
    ("log from 0 Hz, half overlap", 48000, 3, 1, 300,
     ["--frequency-scale", "log", "--bands", "64", "--segment", "1024", "--overlap", "512"]),
    ("log with empty bands", 11025, 4, 2, 200,
     ["--frequency-scale", "log", "--bands", "100", "--segment", "4096",
      "--min-frequency", "50", "--max-frequency", "5000"]),
    ("window shorter than the segment", 67, 9, 3, 100, ["--segment", "512"]),
]


def option_values(options):
    """The reference's arguments for the program's options."""
    names = {"--segment": ("segment", int), "--overlap": ("overlap", int),
             "--min-frequency": ("fmin", float), "--max-frequency": ("fmax", float),
             "--frequency-scale": ("scale", str), "--bands": ("bands", int)}
    values = {}
    for flag, value in zip(options[::2], options[1::2]):
        key, kind = names[flag]
        values[key] = kind(value)
    return values


def picture_failure(got, power, size):
    """Why `got` is not the reference picture of `power`, or None."""
    levels = levels_of_power(power)
    slack = 1e-9 * np.maximum(1.0, np.abs(levels))
    allowed = [picture(np.floor(v).clip(0, 255).astype(np.uint8), size)
               for v in (levels, levels - slack, levels + slack)]
    if got is None or got.shape != allowed[0].shape:
        return "missing or wrong shape"
    ok = np.zeros(got.shape[:2], dtype=bool)
    for a in allowed:
        ok |= np.all(got == a, axis=2)
    if not ok.all():
        return f"{np.count_nonzero(~ok)} pixels differ"
    if not np.array_equal(got, allowed[0]):
        print("  note: differs only at borderline levels")
    return None


def array_failure(path, power):
    """Why the array file at `path` is not the decibels of `power`, or None."""
    got = np.load(path)
    expected = decibels(power)
    if got.dtype != np.dtype("<f4") or got.shape != expected.shape:
        return f"dtype {got.dtype} shape {got.shape}, expected <f4 {expected.shape}"
    if not got.flags.c_contiguous:
        return "not in C order"
    rounding = 2 * np.spacing(np.abs(expected).astype(np.float32))
    off = np.abs(got.astype(np.float64) - expected) > rounding
    if off.any():
        return f"{np.count_nonzero(off)} values beyond float32 rounding"
    return None


def files_failures(listed, out_dir, extension, rate, samples, step, size, power_of):
    """What is wrong with the files a run listed in out_dir, each window's
    picture or array held to `power_of(its samples)`: (failures, the names
    expected)."""
    failures = []
    expected_names = []
    for start, end, span in windows(rate, samples.size, step):
        file_name = f"{out_dir}/from_{start:04d}_to_{end:04d}.{extension}"
        expected_names.append(file_name)
        power = power_of(samples[span])
        if extension == "png":
            failure = picture_failure(cv2.imread(file_name, cv2.IMREAD_UNCHANGED), power, size)
        else:
            failure = array_failure(file_name, power)
        if failure:
            failures.append(f"{file_name}: {failure}")
    if listed != expected_names:
        failures.append(f"listed {listed}, expected {expected_names}")
    return failures, expected_names


def check_case(program, workdir, case):
    name, rate, seconds, step, size, options = case
    samples_stored, _, _ = stored(signal(rate, seconds), "s16")
    path = os.path.join(workdir, "rec.wav")
    with open(path, "wb") as f:
        f.write(wav_bytes(1, 16, rate, samples_stored, 1))
    samples = samples_stored.astype(np.float64)
    axis = option_values(options)
    failures = []
    picture_num = 0
    for extension in ("png", "npy"):
        out_dir = os.path.join(workdir, f"out{rate}{extension}{len(options)}")
        listed = subprocess.run(
            [program, path, str(step), out_dir, "--size", str(size), "--format", extension]
            + options, check=True, capture_output=True, text=True).stdout.split()
        file_failures, expected_names = files_failures(
            listed, out_dir, extension, rate, samples, step, size,
            lambda window: axis_power(window, rate, **axis))
        failures += file_failures
        picture_num += len(expected_names)
    if picture_num == 0:
        failures.append("the case makes nothing")
    print(("FAIL " if failures else "ok   ") + f"{name}: {picture_num} files")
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
