#!/usr/bin/python3
"""An independent rendering of the pictures, from scipy and OpenCV's Python
bindings, for checking the program against and for timing it against.

    spectrogram_reference.py WAV [STEP_SECONDS] [OUT_DIR] [--size SIZE]

Writes the same files as a default run of the program (start 0, no end
limit, at most 200 pictures).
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


def scaled_levels(window, rate):
    """(clip(10 ln P, -200, 200) + 200) * 255 / 400 before truncation."""
    # float64 first: scipy computes 8- and 16-bit input in single precision.
    _, _, power = scipy.signal.spectrogram(np.asarray(window, dtype=np.float64), rate)
    with np.errstate(divide="ignore", invalid="ignore"):
        log_spec = 10 * np.log(power)
    log_spec = np.clip(log_spec, -200, 200)
    return (log_spec + 200) * 255 / 400


def picture(levels_u8, size):
    stretched = cv2.resize(levels_u8, (size, size))
    return cv2.flip(cv2.applyColorMap(stretched, cv2.COLORMAP_JET), 0)


def picture_of(window, rate, size):
    return picture(scaled_levels(window, rate).astype(np.uint8), size)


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
    args = parser.parse_args()
    rate, channel_0 = read_channel_0(args.wav_filename)
    prefix = ""
    if args.out_dir:
        os.makedirs(args.out_dir, exist_ok=True)
        prefix = args.out_dir + "/"
    for start, end, span in windows(rate, len(channel_0), args.step_seconds):
        name = f"{prefix}from_{start:04d}_to_{end:04d}.png"
        cv2.imwrite(name, picture_of(channel_0[span], rate, args.size))
        print(name, flush=True)


if __name__ == "__main__":
    main()
