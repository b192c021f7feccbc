#!/usr/bin/python3
"""Holds --pcen to librosa's per-channel energy normalisation, written out
here in float64 numpy (librosa itself is not needed): its coefficient from
the time constant, the recording's rate and the hop; its smoother started
as scipy's lfilter_zi starts it; its gain, bias and power; applied to the
magnitudes (bins, or the bank applied to them) of samples on +-1 times
2^31. A window's smoother first runs over the last frames of the whole
windows of its length before it (each window's frames as its own analysis
has them, centred ones padded within it): as many as those windows hold,
up to the fewest whose earlier state weighs below 2^-24 (or --pcen-lead-in's).

Arrays must equal the reference within 1e-5 relative, pictures level for
level; the files of a run do not depend on -j, on -s starting
mid-recording, or on the recording coming on standard input. Pictures of
consecutive windows of steady noise join without a step.

    compare_pcen.py PROGRAM
"""
import math
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np
import scipy.signal

from compare_analysis_options import PRESETS, mel_bank, scipy_window
from spectrogram_reference import picture
from wav_file import wav_bytes

RNG = np.random.default_rng(20261218)

DEFAULT_ANALYSIS = dict(segment=256, hop=224, window="tukey:0.25", detrend="constant",
                        scaling="density", center="none", scale="linear", bands=128,
                        formula="slaney", norm="slaney")
LIBROSA = dict(DEFAULT_ANALYSIS, **PRESETS["librosa"])
LIBROSA_PCEN = dict(gain=0.98, bias=2.0, power=0.5, time_constant=0.4, eps=1e-6)


def magnitudes(frames, rate, a):
    """Rows x frames: |X| of each frame as the estimator scales its power,
    its bins, or the bank applied to them."""
    segment = a["segment"]
    if a["detrend"] == "constant":
        frames = frames - frames.mean(axis=-1, keepdims=True)
    w = scipy_window(a["window"], segment)
    power = np.abs(np.fft.rfft(frames * w, axis=-1)) ** 2
    if a["scaling"] == "density":
        power = power / (rate * np.sum(w ** 2))
        power[:, 1:(None if segment % 2 else -1)] *= 2
    magnitude = np.sqrt(power).T
    if a["scale"] == "linear":
        return magnitude
    return mel_bank(a["bands"], segment, rate, 0.0, rate / 2, a["formula"], a["norm"]) @ magnitude


def coefficient(rate, hop, time_constant):
    t = time_constant * rate / hop
    return (math.sqrt(1 + 4 * t ** 2) - 1) / (2 * t ** 2)


def settling_frames(b):
    """The fewest n with (1 - b)^n < 2^-24."""
    n = 0
    while not (1 - b) ** n < 2.0 ** -24:
        n += 1
    return n


def pcen(e, b, zi_rows, lead, gain, bias, power, time_constant, eps):
    """librosa.pcen's formula over rows x frames of magnitudes `e` (already
    times 2^31), max_size 1, its state started by lfilter_zi; the first
    `lead` frames only advance the smoother."""
    zi = scipy.signal.lfilter_zi([b], [1, b - 1]) * np.ones((zi_rows, 1))
    m, _ = scipy.signal.lfilter([b], [1, b - 1], e, zi=zi, axis=-1)
    e, m = e[:, lead:], m[:, lead:]
    smooth = np.exp(-gain * (np.log(eps) + np.log1p(m / eps)))
    if power == 0:
        return np.log1p(e * smooth)
    if bias == 0:
        with np.errstate(divide="ignore"):
            return np.exp(power * (np.log(e) + np.log(smooth)))
    return bias ** power * np.expm1(power * np.log1p(e * smooth / bias))


def reference_window(x, rate, start, length, a, p, lead_seconds=None, full_scale=32768.0):
    """The normalised rows x segments of the window of `length` samples from
    `start` of the recording `x` (its stored scale, `full_scale` its +-1)."""
    segment, hop = a["segment"], a["hop"]
    pad = segment // 2 if a["center"] != "none" else 0
    b = coefficient(rate, hop, p["time_constant"])
    most = settling_frames(b) if lead_seconds is None else math.ceil(lead_seconds * rate / hop)
    def frames_of(first):
        window = x[first:first + length]
        if pad:
            window = np.pad(window, pad, mode=a["center"])
        return np.lib.stride_tricks.sliding_window_view(window, segment)[::hop]

    earlier = [frames_of(first) for first in range(start - length, -1, -length)][::-1]
    lead_frames = np.concatenate([np.empty((0, segment))] + earlier)[-most:] if most else \
        np.empty((0, segment))
    lead = lead_frames.shape[0]
    e = magnitudes(np.concatenate([lead_frames, frames_of(start)]), rate, a) * \
        (2.0 ** 31 / full_scale)
    return pcen(e, b, e.shape[0], lead, **p)


def write_wav(path, rate, x, bits=16):
    kinds = {16: ("<i2", 32767, 1), 32: ("<f4", None, 3)}
    dtype, most, tag = kinds[bits]
    stored = (np.round(x * most) if most else x).astype(dtype)
    with open(path, "wb") as f:
        f.write(wav_bytes(tag, bits, rate, stored, 1))
    return stored.astype(np.float64)


def calls_in_noise(rate, seconds):
    """Steady noise, a hum, and a faint chirp each second: rows that change."""
    t = np.arange(int(rate * seconds)) / rate
    noise = 0.05 * RNG.standard_normal(t.size)
    hum = 0.02 * np.sin(2 * np.pi * 120 * t)
    phase = t % 1.0
    chirp = 0.03 * np.sin(2 * np.pi * (0.1 * rate + 0.15 * rate * phase) * phase) * (phase < 0.2)
    return np.clip(noise + hum + chirp, -1, 1)


def run(program, args, stdin=None):
    result = subprocess.run([program] + args, input=stdin, capture_output=True, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: {result.stderr.decode()}")
    return result.stdout.decode().split()


def array_failure(path, expected):
    got = np.load(path)
    if got.dtype != np.dtype("<f4") or got.shape != expected.shape:
        return f"{path}: {got.dtype} {got.shape}, expected <f4 {expected.shape}"
    off = ~np.isclose(got, expected, rtol=1e-5, atol=1e-6)
    if off.any():
        worst = np.max(np.abs(got - expected) / np.maximum(np.abs(expected), 1e-6))
        return f"{path}: {np.count_nonzero(off)} values off (worst relative {worst:.3g})"
    return None


def picture_failure(path, expected, size, low, high):
    """Level for level in grey, a level at a boundary within rounding may be one off."""
    got = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    scaled = (np.clip(expected, low, high) - low) * 255 / (high - low)
    slack = 1e-6 * np.maximum(1.0, scaled)
    allowed = [picture(np.floor(v).clip(0, 255).astype(np.uint8), size, "gray")
               for v in (scaled, scaled - slack, scaled + slack)]
    if got is None or got.shape != allowed[0].shape:
        return f"{path}: missing or of another shape"
    if not np.logical_or.reduce([got == a for a in allowed]).all():
        return f"{path}: pixels differ"
    return None


# name, analysis, rate, seconds, step, options, --pcen-lead-in, parameters, bits
CASES = [
    ("linear, defaults", DEFAULT_ANALYSIS, 8000, 12, 2, [], None, LIBROSA_PCEN, 16),
    ("like librosa, mel", LIBROSA, 22050, 14, 3, ["--like", "librosa"], None, LIBROSA_PCEN, 16),
    ("like librosa, lead-in 0: librosa's own pcen of each window", LIBROSA, 22050, 9, 3,
     ["--like", "librosa", "--pcen-lead-in", "0"], 0.0, LIBROSA_PCEN, 16),
    ("centred by reflection, hann, 2.5 s lead-in (over a whole window), float samples",
     dict(DEFAULT_ANALYSIS, segment=400, hop=160, window="hann", center="reflect"), 16000, 8, 2,
     ["--segment", "400", "--hop", "160", "--window", "hann", "--center", "reflect",
      "--pcen-lead-in", "2.5"], 2.5, LIBROSA_PCEN, 32),
    ("a lead-in short beside the window, 0.3 s", DEFAULT_ANALYSIS, 8000, 8, 2,
     ["--pcen-lead-in", "0.3"], 0.3, LIBROSA_PCEN, 16),
    ("a window too large to hold (17.5 MB of magnitudes): values as its frames pass",
     dict(DEFAULT_ANALYSIS, segment=4096, hop=56), 8000, 24, 8,
     ["--segment", "4096", "--hop", "56"], None, LIBROSA_PCEN, 16),
    ("bias 0", DEFAULT_ANALYSIS, 8000, 6, 2, ["--pcen-parameters", "0.8:0:0.25:0.2"], None,
     dict(gain=0.8, bias=0.0, power=0.25, time_constant=0.2, eps=1e-6), 16),
    ("power other than a half", DEFAULT_ANALYSIS, 8000, 6, 2,
     ["--pcen-parameters", "1:1.5:0.3:0.3"], None,
     dict(gain=1.0, bias=1.5, power=0.3, time_constant=0.3, eps=1e-6), 16),
    ("power 0, eps", LIBROSA, 22050, 6, 3,
     ["--like", "librosa", "--pcen-parameters", "0.5:1:0:1.5:1e-3"], None,
     dict(gain=0.5, bias=1.0, power=0.0, time_constant=1.5, eps=1e-3), 16),
]


def window_run_failures(program, workdir, number, path, seconds, common, expected_of):
    """Runs the recording at `path` with `common` (the step first, then
    options) at -j 1, -j 4, from -s two windows in and from standard input
    (whole and from -s). Returns the failures, and the number of windows: an
    array of the -j 1 run off expected_of(its start second), or any other
    run's array of a window not the -j 1 run's byte for byte."""
    step = int(common[0])
    outs = {}
    for label, extra, stdin in [("-j 1", ["-j", "1"], None), ("-j 4", ["-j", "4"], None),
                                ("-s", ["-s", str(2 * step)], None),
                                ("standard input", ["-j", "3"], open(path, "rb").read()),
                                ("standard input from -s", ["-s", str(2 * step)],
                                 open(path, "rb").read())]:
        out_dir = os.path.join(workdir, f"case{number}_{len(outs)}")
        listed = run(program, ["-" if stdin else path, common[0], out_dir] + common[1:] + extra,
                     stdin)
        outs[label] = {os.path.basename(f): f for f in listed}
    failures = []
    reference = outs["-j 1"]
    window_num = int(seconds // step)
    if len(reference) != window_num:
        failures.append(f"{len(reference)} arrays, expected {window_num}")
    for i in range(window_num):
        start = i * step
        file_name = f"from_{start:04d}_to_{start + step:04d}.npy"
        if file_name not in reference:
            continue
        failure = array_failure(reference[file_name], expected_of(start))
        if failure:
            failures.append(failure)
        for label in ("-j 4", "-s", "standard input", "standard input from -s"):
            if label.endswith("-s") and start < 2 * step:
                continue
            other = outs[label].get(file_name)
            if other is None or open(other, "rb").read() != open(reference[file_name],
                                                                "rb").read():
                failures.append(f"{file_name} {label}: not the same array")
    return failures, window_num


def check_case(program, workdir, number, case):
    name, a, rate, seconds, step, options, lead_seconds, p, bits = case
    path = os.path.join(workdir, f"case{number}.wav")
    x = write_wav(path, rate, calls_in_noise(rate, seconds), bits)
    full_scale = 32768.0 if bits == 16 else 1.0
    common = [str(step), "--pcen", "--format", "npy"] + options
    failures, window_num = window_run_failures(
        program, workdir, number, path, seconds, common,
        lambda start: reference_window(x, rate, start * rate, step * rate, a, p, lead_seconds,
                                       full_scale))
    if lead_seconds != 0.0 and number == 1:
        failures += picture_failures(program, workdir, path, x, rate, step, a, p, options)
    print(("FAIL " if failures else "ok   ") + f"{name}: {window_num} windows")
    for failure in failures:
        print("    " + failure)
    return not failures


def picture_failures(program, workdir, path, x, rate, step, a, p, options):
    """Grey pictures of the default scale and of --levels, from the same values."""
    failures = []
    for levels in (None, (-0.5, 4.0)):
        out_dir = os.path.join(workdir, f"pictures{levels is None}")
        extra = ["--levels", f"{levels[0]}:{levels[1]}"] if levels else []
        listed = run(program, [path, str(step), out_dir, "--pcen", "--colormap", "gray",
                               "--size", "150"] + options + extra)
        low, high = levels or (0.0, 2.0)
        for i, file_name in enumerate(listed):
            expected = reference_window(x, rate, i * step * rate, step * rate, a, p)
            failure = picture_failure(file_name, expected, 150, low, high)
            if failure:
                failures.append(failure)
    return failures


def join_steps(program, workdir, name, options, noise):
    """Over the joins of consecutive pictures of the steady noise `noise`
    (8 kHz, windows of 2 s, with `options`; as many columns as segments,
    bands of many bins: little of the noise's own change), the steps from
    one's last column to the next's first, each column the mean over its
    rows; and the steps between neighbouring columns inside the pictures,
    the noise's own change."""
    rate, step = 8000, 2
    path = os.path.join(workdir, f"steady_{name}.wav")
    write_wav(path, rate, noise)
    out_dir = os.path.join(workdir, f"join_{name}")
    segment_num = (step * rate - 128) // 896  # no stretch
    listed = run(program, [path, str(step), out_dir, "--colormap", "gray", "--size",
                           str(segment_num), "--segment", "1024", "--frequency-scale", "mel",
                           "--bands", "24"] + options)
    pictures = [cv2.imread(f, cv2.IMREAD_UNCHANGED).astype(np.float64) for f in listed]
    joins = np.array([abs(np.mean(left[:, -1]) - np.mean(right[:, 0]))
                      for left, right in zip(pictures, pictures[1:])])
    inside = np.concatenate([np.abs(np.diff(pic.mean(axis=0))) for pic in pictures])
    return joins, inside


def join_failures(joins, inside):
    """A step at a join larger than the noise's own change inside a picture."""
    if joins.max() < max(2.0, np.percentile(inside, 99)) and \
            joins.mean() < max(1.0, 1.5 * inside.mean()):
        return []
    return [f"joins step by up to {joins.max():.2f} levels, {joins.mean():.2f} on "
            f"average; columns inside by {inside.mean():.2f} on average"]


def check_joins(program, workdir):
    noise = 0.1 * RNG.standard_normal(8000 * 24)
    joins, inside = join_steps(program, workdir, "lead-in", ["--pcen"], noise)
    seamed, _ = join_steps(program, workdir, "none", ["--pcen", "--pcen-lead-in", "0"],
                           0.1 * RNG.standard_normal(8000 * 24))
    failures = join_failures(joins, inside)
    if not seamed.mean() > 5 * max(joins.mean(), 0.5):
        failures.append(f"without a lead-in the joins step by only {seamed.mean():.2f} levels: "
                        "the test cannot tell a seam")
    print(("FAIL " if failures else "ok   ") + f"joins: steps of {joins.mean():.2f} levels on "
          f"average, at most {joins.max():.2f} (inside {inside.mean():.2f}; "
          f"{seamed.mean():.2f} without a lead-in)")
    for failure in failures:
        print("    " + failure)
    return not failures


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as workdir:
        results = [check_case(program, workdir, i, case) for i, case in enumerate(CASES)]
        results.append(check_joins(program, workdir))
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
