#!/usr/bin/python3
"""Holds --background to its rule, written out here in float64 numpy. A
window's rows are the decibels of its frames' powers, 10 log10(max(P,
1e-10)) (the bins, or the bank applied to the powers); each row's
background is the statistic (numpy's median, mean, or percentile with its
default linear interpolation) of that row's decibels over the statistic's
frames; a value is the decibels less the background, 0 where that is below
0.

The statistic's frames lie on the window's own frame grid, where frame j
starts j * hop - pad samples after the window's first sample (pad half a
segment when frames are centred, else 0) and the window's own frames are j
= 0 .. n - 1: they are the frames in runs of 8 neighbours, one run in every
stride runs' length (j mod (8 stride) < 8, for j of either sign; the
stride max(4, ceil(3 n / 1024))), that are the window's own (as it frames
them, padded when centred) or lie outside it (its context: samples taken
from the recording as they are, never padded) wholly within one window
length before the window's first sample and one after its last, and within
the recording.

Arrays must equal the reference within 1e-5 relative, pictures level for
level on 0 to 40 dB or --levels; the files of a run do not depend on -j, on
-s starting mid-recording, or on the recording coming on standard input.
Pictures of consecutive windows of steady noise join without a step.
Metadata and the overview page say what the values are.

    compare_background.py PROGRAM
"""
import json
import os
import sys
import tempfile

import numpy as np

from compare_analysis_options import PRESETS, mel_bank, scipy_window
from compare_pcen import (DEFAULT_ANALYSIS, calls_in_noise, join_failures, join_steps,
                          picture_failure, run, window_run_failures, write_wav)
from spectrogram_reference import filter_bank

RNG = np.random.default_rng(20261219)


RUN = 8


def stride_of(n):
    """The stride of the statistic's frames of a window of n frames."""
    return max(4, -(-3 * n // 1024))


def counted(j, n):
    """Whether frame j of a window of n frames is among the statistic's."""
    return j % (RUN * stride_of(n)) < RUN  # Python's % is never negative here


def powers(frames, rate, a):
    """Rows x frames: the power of each frame as the estimator scales it, its
    bins, or the bank applied to them."""
    segment = a["segment"]
    if a["detrend"] == "constant":
        frames = frames - frames.mean(axis=-1, keepdims=True)
    w = scipy_window(a["window"], segment)
    power = np.abs(np.fft.rfft(frames * w, axis=-1)) ** 2
    if a["scaling"] == "density":
        power = power / (rate * np.sum(w ** 2))
        power[:, 1:(None if segment % 2 else -1)] *= 2
    power = power.T
    if a["scale"] == "linear":
        return power
    if a["scale"] == "log":
        return filter_bank("log", a["bands"], segment, rate, a["fmin"], a["fmax"]) @ power
    return mel_bank(a["bands"], segment, rate, 0.0, rate / 2, a["formula"], a["norm"]) @ power


def context_frames(x, start, length, n, segment, hop, pad):
    """The context frames of the window of `length` samples from `start`
    with `n` frames of its own, by the rule above."""
    low = start - min(start, length)
    high = start + length + min(x.size - start - length, length)
    frames = []
    j = -1
    while start + j * hop - pad >= low:
        if counted(j, n):
            first = start + j * hop - pad
            frames.append(x[first:first + segment])
        j -= 1
    j = n
    while start + j * hop - pad + segment <= high:
        if counted(j, n):
            first = start + j * hop - pad
            frames.append(x[first:first + segment])
        j += 1
    return np.array(frames).reshape(len(frames), segment)


def background_of(decibels, statistic):
    if statistic == "mean":
        return decibels.mean(axis=1)
    q = 50.0 if statistic == "median" else float(statistic[1:])
    return np.percentile(decibels, q, axis=1)


def reference_window(x, rate, start, length, a, statistic, power_factor=1.0):
    """The rows x segments of dB above background of the window of `length`
    samples from `start` of the recording `x`."""
    segment, hop = a["segment"], a["hop"]
    pad = segment // 2 if a["center"] != "none" else 0
    window = x[start:start + length]
    if pad:
        window = np.pad(window, pad, mode=a["center"])
    own = np.lib.stride_tricks.sliding_window_view(window, segment)[::hop]
    context = context_frames(x, start, length, len(own), segment, hop, pad)

    def decibels(frames):
        return 10 * np.log10(np.maximum(powers(frames, rate, a) * power_factor, 1e-10))

    own_db = decibels(own)
    taken = own_db[:, [counted(j, len(own)) for j in range(len(own))]]
    if len(context):
        taken = np.concatenate([taken, decibels(context)], axis=1)
    return np.maximum(own_db - background_of(taken, statistic)[:, None], 0.0)


LIBROSA = dict(DEFAULT_ANALYSIS, **PRESETS["librosa"])
CENTRED = dict(DEFAULT_ANALYSIS, segment=400, hop=160, window="hann", center="reflect")

# name, analysis, rate, seconds, step, options, statistic, bits, power factor
CASES = [
    ("linear, median", DEFAULT_ANALYSIS, 8000, 12, 2, [], "median", 16, 1.0),
    ("like librosa, mel, mean", LIBROSA, 22050, 12, 3, ["--like", "librosa"], "mean", 16,
     2.0 ** -30),
    ("centred by reflection, hann, p10, float samples", CENTRED, 16000, 8, 2,
     ["--segment", "400", "--hop", "160", "--window", "hann", "--center", "reflect"], "p10", 32,
     1.0),
    ("p2.5, full scale", DEFAULT_ANALYSIS, 8000, 8, 1, ["--full-scale"], "p2.5", 16, 2.0 ** -30),
    ("p100, long segments", dict(DEFAULT_ANALYSIS, segment=1024, hop=896), 8000, 5, 1,
     ["--segment", "1024"], "p100", 16, 1.0),
    ("log axis, blackman, p25", dict(DEFAULT_ANALYSIS, segment=1024, hop=896, window="blackman",
                                     scale="log", bands=40, fmin=100.0, fmax=3000.0), 8000, 8, 2,
     ["--segment", "1024", "--window", "blackman", "--frequency-scale", "log", "--bands", "40",
      "--min-frequency", "100", "--max-frequency", "3000"], "p25", 16, 1.0),
    # Windows of 2,000 frames, a stride of 6: rows of 1,000 values, which are
    # first narrowed by a sample.
    ("p90, short hops", dict(DEFAULT_ANALYSIS, segment=64, hop=16), 8000, 12, 4,
     ["--segment", "64", "--hop", "16"], "p90", 16, 1.0),
    ("median, short hops", dict(DEFAULT_ANALYSIS, segment=64, hop=16), 8000, 12, 4,
     ["--segment", "64", "--hop", "16"], "median", 16, 1.0),
    ("mean, short hops", dict(DEFAULT_ANALYSIS, segment=64, hop=16), 8000, 12, 4,
     ["--segment", "64", "--hop", "16"], "mean", 16, 1.0),
]


def check_case(program, workdir, number, case):
    name, a, rate, seconds, step, options, statistic, bits, power_factor = case
    path = os.path.join(workdir, f"case{number}.wav")
    x = write_wav(path, rate, calls_in_noise(rate, seconds), bits)
    common = [str(step), "--background", statistic, "--format", "npy"] + options
    failures, window_num = window_run_failures(
        program, workdir, number, path, seconds, common,
        lambda start: reference_window(x, rate, start * rate, step * rate, a, statistic,
                                       power_factor))
    if number == 0:
        failures += picture_failures(program, workdir, path, x, rate, step, a, statistic)
    print(("FAIL " if failures else "ok   ") + f"{name}: {window_num} windows")
    for failure in failures:
        print("    " + failure)
    return not failures


def picture_failures(program, workdir, path, x, rate, step, a, statistic):
    """Grey pictures of the default scale and of --levels, from the same values."""
    failures = []
    for levels in (None, (5.0, 25.0)):
        out_dir = os.path.join(workdir, f"pictures{levels is None}")
        extra = ["--levels", f"{levels[0]}:{levels[1]}"] if levels else []
        listed = run(program, [path, str(step), out_dir, "--background", statistic, "--colormap",
                               "gray", "--size", "150"] + extra)
        low, high = levels or (0.0, 40.0)
        for i, file_name in enumerate(listed):
            expected = reference_window(x, rate, i * step * rate, step * rate, a, statistic)
            failure = picture_failure(file_name, expected, 150, low, high)
            if failure:
                failures.append(failure)
    return failures


def check_descriptions(program, workdir):
    """Metadata, the overview page and legends say what the values are."""
    path = os.path.join(workdir, "described.wav")
    write_wav(path, 8000, calls_in_noise(8000, 6))
    out_dir = os.path.join(workdir, "described")
    run(program, [path, "2", out_dir, "--background", "p12.5", "--levels", "0:30", "--metadata",
                  "--index", "--legend"])
    metadata = json.load(open(os.path.join(out_dir, "metadata.json")))
    page = open(os.path.join(out_dir, "index.html")).read()
    failures = []
    expected = {"statistic": "p12.5", "percentile": 12.5, "context_windows": 1,
                "frame_stride": 4, "frame_run": 8, "values": "dB above background, at least 0"}
    if metadata["analysis"].get("background") != expected:
        failures.append(f"metadata's background: {metadata['analysis'].get('background')}")
    if metadata["levels"] != {"kind": "above_background", "low": 0, "high": 30,
                              "unit": "dB above background"}:
        failures.append(f"metadata's levels: {metadata['levels']}")
    if "decibels above each row's background" not in metadata["values"]:
        failures.append(f"metadata's values: {metadata['values']}")
    for text in ("dB above background", "0 to 30 dB above background",
                 "percentile 12.5 of each row&#39;s dB over the window"):
        if text not in page:
            failures.append(f"the page does not say '{text}'")
    print(("FAIL " if failures else "ok   ") + "metadata, page and legend")
    for failure in failures:
        print("    " + failure)
    return not failures


def check_joins(program, workdir):
    """Pictures of steady noise join without a step larger than the noise's
    own change inside them."""
    joins, inside = join_steps(program, workdir, "median", ["--background", "median"],
                               0.1 * RNG.standard_normal(8000 * 24))
    failures = join_failures(joins, inside)
    print(("FAIL " if failures else "ok   ") + f"joins: steps of {joins.mean():.2f} levels on "
          f"average, at most {joins.max():.2f} (inside {inside.mean():.2f})")
    for failure in failures:
        print("    " + failure)
    return not failures


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as workdir:
        results = [check_case(program, workdir, i, case) for i, case in enumerate(CASES)]
        results.append(check_descriptions(program, workdir))
        results.append(check_joins(program, workdir))
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
