#!/usr/bin/python3
"""Runs the program's long-term spectrograms and compares them with the
float64 reference of long_term_reference.py: arrays value by value (within
float32 rounding, NaN where a bin has no segment), pictures pixel by pixel
(the reference's levels stretched to the picture's height, a level within
rounding distance of a boundary allowed either way, gaps in magenta), for
mean, median, a percentile, max and min, on linear and mel axes, for one
recording and for a deployment on the clock with gaps, partial bins and a
bin that two recordings share; and the metadata's account of columns,
recordings and gaps.

    compare_long_term.py PROGRAM
"""
import json
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

from compare_analysis_options import analysis_of
from compare_with_reference import signal, stored
from long_term_reference import long_term_power
from spectrogram_reference import COLOUR_MAPS, decibels, levels_of_power
from wav_file import wav_bytes

RATE = 8000
MAGENTA_BGR = np.array([255, 0, 255], dtype=np.uint8)

# statistic, axis options
ANALYSES = [
    ("mean", []),
    ("median", ["--window", "hann", "--overlap", "0"]),
    ("p90", ["--frequency-scale", "mel", "--bands", "40", "--segment", "512"]),
    ("max", ["--frequency-scale", "mel", "--bands", "40", "--segment", "512", "--hop", "256"]),
    ("min", ["--segment", "300"]),
    ("p2.5", ["--center", "reflect"]),
]


def write(workdir, name, seconds, seed):
    samples, _, _ = stored(signal(RATE, seconds) * (0.3 + 0.2 * seed), "s16")
    path = os.path.join(workdir, name)
    with open(path, "wb") as f:
        f.write(wav_bytes(1, 16, RATE, samples, 1))
    return path, samples.astype(np.float64)


def run(program, args):
    done = subprocess.run([program] + args, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{args}: status {done.returncode}: {done.stderr}")
    return done.stdout.split(), done.stderr


def array_failure(path, power):
    got = np.load(path)
    expected = decibels(power)
    if got.dtype != np.dtype("<f4") or got.shape != expected.shape:
        return f"dtype {got.dtype} shape {got.shape}, expected <f4 {expected.shape}"
    gaps = np.isnan(expected)
    if not np.array_equal(np.isnan(got), gaps):
        return "NaN columns differ"
    rounding = 2 * np.spacing(np.abs(expected[~gaps]).astype(np.float32))
    off = np.abs(got[~gaps].astype(np.float64) - expected[~gaps]) > rounding
    return f"{np.count_nonzero(off)} values beyond float32 rounding" if off.any() else None


def picture_failure(path, power, rows, colormap, levels):
    got = cv2.imread(path, cv2.IMREAD_COLOR)
    scaled = levels_of_power(np.nan_to_num(power, nan=0.0), levels)
    slack = 1e-9 * np.maximum(1.0, np.abs(scaled))
    ok = None
    for v in (scaled, scaled - slack, scaled + slack):
        stretched = cv2.resize(np.floor(v).clip(0, 255).astype(np.uint8), (power.shape[1], rows))
        if COLOUR_MAPS[colormap] is None:
            stretched = cv2.cvtColor(stretched, cv2.COLOR_GRAY2BGR)
        else:
            stretched = cv2.applyColorMap(stretched, COLOUR_MAPS[colormap])
        expected = cv2.flip(stretched, 0)
        expected[:, np.isnan(power).all(axis=0)] = MAGENTA_BGR
        if got is None or got.shape != expected.shape:
            return f"shape {None if got is None else got.shape}, expected {expected.shape}"
        same = np.all(got == expected, axis=2)
        ok = same if ok is None else ok | same
    return f"{np.count_nonzero(~ok)} pixels differ" if not ok.all() else None


def check_files(listed, expected, power_of, rows, colormap, levels):
    failures = []
    if [os.path.basename(p) for p in listed] != [name for name, _ in expected]:
        failures.append(f"listed {listed}, expected {[name for name, _ in expected]}")
        return failures
    for path, (_, picture_bins) in zip(listed, expected):
        power = power_of(picture_bins)
        failure = (array_failure(path, power) if path.endswith(".npy")
                   else picture_failure(path, power, rows, colormap, levels))
        if failure:
            failures.append(f"{path}: {failure}")
    return failures


def single_recording(program, workdir):
    """47 s in pictures of 20 s with bins of 2.5 s: the last picture holds
    7 s of audio, a bin of 2 s and gaps after it."""
    path, samples = write(workdir, "plain.wav", 47, 0)
    failures = []
    for number, (statistic, options) in enumerate(ANALYSES):
        analysis = analysis_of(options)
        for extension in ("npy", "png"):
            out_dir = os.path.join(workdir, f"single{number}{extension}")
            listed, _ = run(program, [path, "20", out_dir, "--long-term", f"2.5:{statistic}",
                                      "--format", extension, "--size", "90"] + options)
            expected = [(f"from_{p * 20:04d}_to_{p * 20 + 20:04d}.{extension}", p * 8)
                        for p in range(3)]
            failures += check_files(
                listed, expected,
                lambda first: long_term_power([(0, samples)], RATE, "2.5", first, 8, statistic,
                                              analysis),
                90, "jet", None)
    return failures


# Recordings named as field recorders name them; the deployment's pictures
# are of a minute from 23:59:00: a gap from 23:59:00 to 23:59:50, from
# 00:00:46.25 to 00:00:47 (inside the bin from 45 s, which both neighbours
# share), and after 00:01:02.
# name, seconds, seconds from 23:59:00 (none: no start time)
DEPLOYMENT = [("SITE1_20240612_235950.wav", 56.25, 50), ("SITE1_20240613T000047.wav", 15, 107),
              ("notes_without_time.wav", 3, None)]


def deployment(program, workdir):
    placed = []
    paths = []
    for seed, (name, seconds, offset) in enumerate(DEPLOYMENT):
        path, samples = write(workdir, name, seconds, seed)
        paths.append(path)
        if offset is not None:
            placed.append((offset * RATE, samples))
    listing = os.path.join(workdir, "deployment.txt")
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    failures = []
    for number, (statistic, options, colormap, levels) in enumerate([
            ("mean", [], "gray", None),
            ("p75", ["--frequency-scale", "mel", "--bands", "32", "--segment", "256"], "viridis",
             (-20.0, 60.0)),
            ("max", [], "jet", None)]):
        analysis = analysis_of(options)
        for extension in ("npy", "png"):
            out_dir = os.path.join(workdir, f"deployment{number}{extension}")
            level_options = [] if levels is None else ["--levels", f"{levels[0]}:{levels[1]}"]
            try:
                run(program, ["--batch", listing, "60", out_dir, "--long-term", f"2.5:{statistic}",
                              "--format", extension, "--size", "64", "--colormap", colormap,
                              "--metadata"] + options + level_options)
                failures.append("a recording without a start time in a deployment was not "
                                "reported")
                continue
            except RuntimeError as error:
                if "notes_without_time.wav" not in str(error) or "no start time" not in str(error):
                    failures.append(f"unexpected failure: {error}")
                    continue
            listed = sorted(os.path.join(out_dir, f) for f in os.listdir(out_dir)
                            if f.endswith("." + extension))
            expected = [(f"from_20240612T235900_to_20240613T000000.{extension}", 0),
                        (f"from_20240613T000000_to_20240613T000100.{extension}", 24),
                        (f"from_20240613T000100_to_20240613T000200.{extension}", 48)]
            failures += check_files(
                listed, expected,
                lambda first: long_term_power(placed, RATE, "2.5", first, 24, statistic,
                                              analysis),
                64, colormap, levels)
            if number == 0 and extension == "npy":
                failures += metadata_failures(os.path.join(out_dir, "metadata.json"))
    return failures


def metadata_failures(path):
    with open(path) as f:
        metadata = json.load(f)
    failures = []
    pictures = metadata["pictures"]
    first, second, third = pictures
    checks = [
        (first["column_starts"][:2], ["2024-06-12T23:59:00", "2024-06-12T23:59:02.5"]),
        (first["gaps"], [{"first_column": 0, "last_column": 19, "from": "2024-06-12T23:59:00",
                          "to": "2024-06-12T23:59:50"}]),
        ([r["name"].split("/")[-1] for r in second["recordings"]],
         ["SITE1_20240612_235950.wav", "SITE1_20240613T000047.wav"]),
        # 1.25 s of the first recording and 0.5 s of the second: 44 and 17
        # segments of 256 samples 224 apart.
        (second["partial_columns"], [{"column": 18, "audio_seconds": 1.75, "segments": 61}]),
        (second["recordings"][1]["first_column"], 18),
        (third["gaps"][0]["from"], "2024-06-13T00:01:02.5"),
        (third["partial_columns"], [{"column": 0, "audio_seconds": 2, "segments": 71}]),
        (metadata["recordings"][0]["start"], "2024-06-12T23:59:50"),
        (metadata["recordings"][0]["end"], "2024-06-13T00:00:46.25"),
    ]
    for got, expected in checks:
        if got != expected:
            failures.append(f"metadata: {got}, expected {expected}")
    return failures


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as workdir:
        failures = single_recording(program, workdir) + deployment(program, workdir)
    for failure in failures:
        print(failure)
    print("long-term spectrograms: " + ("FAILED" if failures else "all equal the reference"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
