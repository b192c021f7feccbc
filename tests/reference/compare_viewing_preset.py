#!/usr/bin/python3
"""Holds the pictures and arrays of --like viewing to a float64 scipy and
OpenCV computation of what the preset promises: samples divided by their
full scale, Hann segments of the multiple of 32 samples nearest to 22 ms of
the rate, overlapping by half, the constant removed, spectrum scaling (a
full-scale tone on a bin at -3 dB), 10 log10 P from -120 dB (level 0) to
0 dB (level 255), the inferno map. Options after the preset override it.
Pictures pixel by pixel (a level within rounding distance of a boundary may
differ by one), arrays within float32 rounding.

    compare_viewing_preset.py PROGRAM
"""
import os
import subprocess
import sys
import tempfile
import warnings

import cv2
import numpy as np
import scipy.signal

from compare_with_reference import signal, stored
from spectrogram_reference import decibels, levels_of_power, picture, windows
from wav_file import wav_bytes

# 24-bit samples, which stored() gives as 32-bit integers, are kept in 3
# bytes: their full scale is 2^23.
FULL_SCALE = {"u8": 128.0, "s16": 2.0 ** 15, "s24": 2.0 ** 23, "s32": 2.0 ** 31, "f32": 1.0}

# name, encoding, rate, seconds, step, size, options after the preset, and
# what they change of the reference.
CASES = [
    ("16-bit at 44.1 kHz", "s16", 44100, 6, 3, 300, [], {}),
    ("24-bit at 48 kHz", "s24", 48000, 3, 1, 200, [], {}),
    ("float at 16 kHz", "f32", 16000, 4, 2, 200, [], {}),
    ("8-bit at 8 kHz", "u8", 8000, 4, 2, 160, [], {}),
    ("32-bit at 11025 Hz", "s32", 11025, 4, 2, 160, [], {}),
    ("a later segment, map and scale", "s16", 22050, 4, 2, 200,
     ["--segment", "1001", "--colormap", "gray", "--levels", "top:80"],
     {"segment": 1001, "colormap": "gray", "levels": ("top", 80.0)}),
    ("a later overlap, the stored scale", "s16", 16000, 4, 2, 200,
     ["--overlap", "100", "--stored-scale", "--levels", "0:100"],
     {"overlap": 100, "full_scale": 1.0, "levels": (0.0, 100.0)}),
]


def viewing_segment(rate):
    """The multiple of 32 samples nearest to 22 ms, at least 32."""
    return 32 * max(1, int(np.floor(rate * 0.022 / 32 + 0.5)))


def viewing_power(x, rate, full_scale, segment=None, overlap=None):
    segment = segment or viewing_segment(rate)
    overlap = segment // 2 if overlap is None else overlap
    x = np.asarray(x, dtype=np.float64) / full_scale
    _, _, power = scipy.signal.spectrogram(x, rate, window="hann", nperseg=segment,
                                           noverlap=overlap, detrend="constant",
                                           scaling="spectrum")
    return power


def picture_failure(got, power, size, levels, colormap):
    scaled = levels_of_power(power, levels)
    slack = 1e-9 * np.maximum(1.0, np.abs(scaled))
    allowed = [picture(np.floor(v).clip(0, 255).astype(np.uint8), size, colormap)
               for v in (scaled, scaled - slack, scaled + slack)]
    if got is None or got.shape != allowed[0].shape:
        return "missing or wrong shape"
    ok = np.zeros(got.shape[:2], dtype=bool)
    for a in allowed:
        ok |= got == a if got.ndim == 2 else np.all(got == a, axis=2)
    return None if ok.all() else f"{np.count_nonzero(~ok)} pixels differ"


def array_failure(got, power):
    expected = decibels(power)
    if got.dtype != np.dtype("<f4") or got.shape != expected.shape:
        return f"dtype {got.dtype} shape {got.shape}, expected <f4 {expected.shape}"
    off = np.abs(got.astype(np.float64) - expected) > 2 * np.spacing(
        np.abs(expected).astype(np.float32))
    return f"{np.count_nonzero(off)} values beyond float32 rounding" if off.any() else None


def check(program, workdir, number, case):
    name, encoding, rate, seconds, step, size, options, changes = case
    samples, format_tag, bits = stored(signal(rate, seconds), encoding)
    path = os.path.join(workdir, f"rec{number}.wav")
    with open(path, "wb") as f:
        f.write(wav_bytes(format_tag, bits, rate, samples, 1))
    full_scale = changes.get("full_scale", FULL_SCALE[encoding])
    levels = changes.get("levels", (-120.0, 0.0))
    colormap = changes.get("colormap", "inferno")
    failures = []
    for extension in ("png", "npy"):
        out_dir = os.path.join(workdir, f"case{number}{extension}")
        subprocess.run([program, path, str(step), out_dir, "--size", str(size), "--like",
                        "viewing"] + options + ["--format", extension],
                       check=True, capture_output=True)
        for start, end, span in windows(rate, samples.size, step):
            file_name = f"{out_dir}/from_{start:04d}_to_{end:04d}.{extension}"
            power = viewing_power(samples[span], rate, full_scale, changes.get("segment"),
                                  changes.get("overlap"))
            if extension == "png":
                failure = picture_failure(cv2.imread(file_name, cv2.IMREAD_UNCHANGED), power,
                                          size, levels, colormap)
            else:
                failure = array_failure(np.load(file_name), power)
            if failure:
                failures.append(f"{file_name}: {failure}")
    print(("FAIL " if failures else "ok   ") + f"--like viewing, {name}")
    for failure in failures:
        print("    " + failure)
    return not failures


def main():
    warnings.simplefilter("ignore", UserWarning)
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as workdir:
        results = [check(program, workdir, i, case) for i, case in enumerate(CASES)]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
