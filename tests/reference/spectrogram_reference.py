#!/usr/bin/python3
"""An independent rendering of the pictures, from scipy and OpenCV's Python
bindings, for checking the program against and for timing it against.

    spectrogram_reference.py WAV [STEP_SECONDS] [OUT_DIR] [--size SIZE]
        [--colormap NAME] [--levels LOW:HIGH|top:RANGE] [--full-scale]

Writes the same files as a run of the program with the same options (start
0, no end limit, at most 200 pictures).
"""
import argparse
import os

import cv2
import numpy as np
import scipy.io.wavfile
import scipy.signal


def read_channel_0(path):
    """Sample rate and channel 0, as float64 in the stored scale."""
    rate, samples = scipy.io.wavfile.read(path, mmap=True)
    channel_0 = samples if samples.ndim == 1 else samples[:, 0]
    return rate, channel_0


COLOUR_MAPS = {
    "jet": cv2.COLORMAP_JET,
    "gray": None,
    "grey": None,
    "viridis": cv2.COLORMAP_VIRIDIS,
    "magma": cv2.COLORMAP_MAGMA,
    "inferno": cv2.COLORMAP_INFERNO,
    "plasma": cv2.COLORMAP_PLASMA,
    "cividis": cv2.COLORMAP_CIVIDIS,
    "turbo": cv2.COLORMAP_TURBO,
}


def full_scale_of(samples):
    """2^(bits - 1) of integer samples as scipy returns them (24-bit ones
    left-justified in 32 bits), 1 for floating point."""
    if samples.dtype.kind in "iu":
        return float(2 ** (8 * samples.dtype.itemsize - 1))
    return 1.0


def scaled_levels(window, rate, levels=None, full_scale=1.0):
    """The levels before truncation. Without `levels`:
    (clip(10 ln P, -200, 200) + 200) * 255 / 400. With (LOW, HIGH) in dB:
    (clip(10 log10 P, LOW, HIGH) - LOW) * 255 / (HIGH - LOW), 255 from HIGH
    on; with ("top", RANGE), HIGH is the window's largest 10 log10 P and LOW
    = HIGH - RANGE, and a window without power is 0 throughout. P is the
    power of the samples divided by `full_scale`."""
    # float64 first: scipy computes 8- and 16-bit input in single precision.
    samples = np.asarray(window, dtype=np.float64) / full_scale
    _, _, power = scipy.signal.spectrogram(samples, rate)
    if levels is None:
        with np.errstate(divide="ignore", invalid="ignore"):
            log_spec = 10 * np.log(power)
        log_spec = np.clip(log_spec, -200, 200)
        return (log_spec + 200) * 255 / 400
    with np.errstate(divide="ignore", invalid="ignore"):
        decibels = 10 * np.log10(power)
    if levels[0] == "top":
        if not power.max() > 0:
            return np.zeros(power.shape)
        high = 10 * np.log10(power.max())
        low = high - levels[1]
    else:
        low, high = levels
    scaled = (np.clip(decibels, low, high) - low) * 255 / (high - low)
    scaled[decibels >= high] = 255
    return scaled


def picture(levels_u8, size, colormap="jet"):
    """The stretched levels, coloured (grey: as they are), upright."""
    stretched = cv2.resize(levels_u8, (size, size))
    if COLOUR_MAPS[colormap] is not None:
        stretched = cv2.applyColorMap(stretched, COLOUR_MAPS[colormap])
    return cv2.flip(stretched, 0)


def picture_of(window, rate, size, colormap="jet", levels=None, full_scale=1.0):
    return picture(scaled_levels(window, rate, levels, full_scale).astype(np.uint8), size,
                   colormap)


def levels_option(text):
    """LOW:HIGH as two floats, or top:RANGE as ("top", RANGE)."""
    first, second = text.split(":")
    return ("top", float(second)) if first == "top" else (float(first), float(second))


def windows(rate, sample_num, step, number=200):
    count = min(int(sample_num / rate / step), number)
    for i in range(count):
        start = i * step
        yield start, start + step, window_slice(rate, start, step)


def window_slice(rate, start_second, step):
    return slice(start_second * rate, (start_second + step) * rate)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wav_filename")
    parser.add_argument("step_seconds", type=int, nargs="?", default=3)
    parser.add_argument("out_dir", nargs="?", default="")
    parser.add_argument("--size", type=int, default=500)
    parser.add_argument("--colormap", choices=sorted(COLOUR_MAPS), default="jet")
    parser.add_argument("--levels", type=levels_option)
    parser.add_argument("--full-scale", action="store_true")
    args = parser.parse_args()
    rate, channel_0 = read_channel_0(args.wav_filename)
    prefix = ""
    if args.out_dir:
        os.makedirs(args.out_dir, exist_ok=True)
        prefix = args.out_dir + "/"
    for start, end, span in windows(rate, len(channel_0), args.step_seconds):
        name = f"{prefix}from_{start:04d}_to_{end:04d}.png"
        full_scale = full_scale_of(channel_0) if args.full_scale else 1.0
        cv2.imwrite(name, picture_of(channel_0[span], rate, args.size, args.colormap, args.levels,
                                     full_scale))
        print(name, flush=True)


if __name__ == "__main__":
    main()
