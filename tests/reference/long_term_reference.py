#!/usr/bin/python3
"""Long-term spectrograms computed independently in float64 with scipy and
numpy: each bin of SECONDS is cut from the recordings that hold it, each
contiguous stretch analysed alone (no segment crosses a recording's edge,
a stretch shorter than a segment gives none), and the statistic taken over
all its segments; a bin with none is NaN.

    long_term_reference.py WAV STEP_SECONDS OUT_DIR --long-term SECONDS[:STAT]

writes the arrays (float32 dB, rows x bins) a run of the program with
--format npy writes for one recording without a start time, for timing the
program against.
"""
import argparse
import fractions
import os

import numpy as np

from compare_analysis_options import reference_power
from spectrogram_reference import decibels, read_channel_0


def statistic_of(power, statistic):
    """Rows of `power` (rows x segments) reduced over segments."""
    if statistic == "mean":
        return power.mean(axis=1)
    if statistic == "median":
        return np.median(power, axis=1)
    if statistic == "min":
        return power.min(axis=1)
    if statistic == "max":
        return power.max(axis=1)
    return np.percentile(power, float(statistic[1:]), axis=1)


def bin_first_frame(bin_index, seconds, rate):
    """floor(bin * seconds * rate), exactly, for decimal seconds."""
    exact = fractions.Fraction(seconds) * rate * bin_index
    return exact.numerator // exact.denominator


def long_term_power(placed, rate, seconds, first_bin, bin_num, statistic, analysis):
    """rows x bin_num powers of bins first_bin .. on a timeline of `placed`:
    (first frame, float64 samples) of each recording."""
    segment = analysis.get("segment", 256)
    columns = []
    for b in range(first_bin, first_bin + bin_num):
        start = bin_first_frame(b, seconds, rate)
        end = bin_first_frame(b + 1, seconds, rate)
        pieces = []
        for first, samples in placed:
            lo, hi = max(start, first), min(end, first + samples.size)
            if hi - lo >= segment:
                pieces.append(reference_power(samples[lo - first:hi - first], rate, **analysis))
        columns.append(statistic_of(np.concatenate(pieces, axis=1), statistic)
                       if pieces else None)
    rows = next((c.size for c in columns if c is not None), 0)
    if rows == 0:
        rows = reference_power(np.zeros(segment), rate, **analysis).shape[0]
    return np.stack([c if c is not None else np.full(rows, np.nan) for c in columns], axis=1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wav_filename")
    parser.add_argument("step_seconds", type=int)
    parser.add_argument("out_dir")
    parser.add_argument("--long-term", required=True)
    args = parser.parse_args()
    seconds, _, statistic = args.long_term.partition(":")
    statistic = statistic or "mean"
    rate, channel_0 = read_channel_0(args.wav_filename)
    samples = np.asarray(channel_0, dtype=np.float64)
    per_picture = int(args.step_seconds / fractions.Fraction(seconds))
    bin_seconds = fractions.Fraction(seconds)
    last_bin = ((samples.size - 1) * bin_seconds.denominator) // (bin_seconds.numerator * rate)
    os.makedirs(args.out_dir, exist_ok=True)
    for picture in range(last_bin // per_picture + 1):
        power = long_term_power([(0, samples)], rate, seconds, picture * per_picture,
                                per_picture, statistic, {})
        start, end = picture * args.step_seconds, (picture + 1) * args.step_seconds
        name = f"{args.out_dir}/from_{start:04d}_to_{end:04d}.npy"
        np.save(name, decibels(power).astype("<f4"))


if __name__ == "__main__":
    main()
