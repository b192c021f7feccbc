#!/usr/bin/python3
"""An independent rendering of the pictures, from scipy and OpenCV's Python
bindings, for checking the program against and for timing it against.

    spectrogram_reference.py WAV [STEP_SECONDS] [OUT_DIR] [--size SIZE]
        [--colormap NAME] [--levels LOW:HIGH|top:RANGE] [--full-scale]
        [--segment L] [--overlap O] [--min-frequency HZ] [--max-frequency HZ]
        [--frequency-scale linear|mel|log] [--bands N] [--format png|npy]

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
    power = axis_power(window, rate, full_scale=full_scale)
    return levels_of_power(power, levels)


def levels_of_power(power, levels=None):
    """scaled_levels of any power matrix."""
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


def bin_frequencies(rate, length):
    """k * rate / length for the bins of a transform of `length`."""
    return np.arange(length // 2 + 1) * rate / length


def mel_of_hertz(f):
    """Slaney's mel scale: linear below 1 kHz, logarithmic above."""
    f = np.asarray(f, dtype=np.float64)
    with np.errstate(divide="ignore"):
        return np.where(f < 1000, 3 * f / 200, 15 + np.log(f / 1000) / (np.log(6.4) / 27))


def hertz_of_mel(m):
    m = np.asarray(m, dtype=np.float64)
    return np.where(m < 15, 200 * m / 3, 1000 * np.exp((m - 15) * np.log(6.4) / 27))


def filter_bank(scale, bands, length, rate, fmin, fmax):
    """bands x bins: triangles between bands + 2 edges evenly spaced on the
    mel or log2 scale, each scaled by 2 / (its width in Hz)."""
    if scale == "mel":
        edges = hertz_of_mel(np.linspace(mel_of_hertz(fmin), mel_of_hertz(fmax), bands + 2))
    else:
        low = fmin if fmin > 0 else rate / length
        edges = 2 ** np.linspace(np.log2(low), np.log2(fmax), bands + 2)
    f = bin_frequencies(rate, length)
    weights = np.zeros((bands, f.size))
    for i in range(bands):
        rising = (f - edges[i]) / (edges[i + 1] - edges[i])
        falling = (edges[i + 2] - f) / (edges[i + 2] - edges[i + 1])
        weights[i] = np.maximum(0, np.minimum(rising, falling)) * 2 / (edges[i + 2] - edges[i])
    return weights


def axis_power(window, rate, segment=256, overlap=None, fmin=0.0, fmax=None, scale="linear",
               bands=128, full_scale=1.0):
    """Rows x segments of power on the chosen axis: the bins from fmin to fmax,
    or the bands of a mel or log filter bank. A window shorter than a segment
    is one segment of its own length. P is the power of the samples divided
    by `full_scale`."""
    # float64 first: scipy computes 8- and 16-bit input in single precision.
    x = np.asarray(window, dtype=np.float64) / full_scale
    if x.size < segment:
        segment, overlap = x.size, x.size // 8
    if overlap is None:
        overlap = segment // 8
    _, _, power = scipy.signal.spectrogram(x, rate, nperseg=segment, noverlap=overlap)
    fmax = rate / 2 if fmax is None else fmax
    if scale == "linear":
        f = bin_frequencies(rate, segment)
        return power[(f >= fmin) & (f <= fmax)]
    return filter_bank(scale, bands, segment, rate, fmin, fmax) @ power


def decibels(power):
    """The values of an array file, before their rounding to float32."""
    return 10 * np.log10(np.maximum(power, 1e-10))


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
    parser.add_argument("--segment", type=int, default=256)
    parser.add_argument("--overlap", type=int)
    parser.add_argument("--min-frequency", type=float, default=0.0)
    parser.add_argument("--max-frequency", type=float)
    parser.add_argument("--frequency-scale", choices=["linear", "mel", "log"], default="linear")
    parser.add_argument("--bands", type=int, default=128)
    parser.add_argument("--format", choices=["png", "npy"], default="png")
    args = parser.parse_args()
    axis = dict(segment=args.segment, overlap=args.overlap, fmin=args.min_frequency,
                fmax=args.max_frequency, scale=args.frequency_scale, bands=args.bands)
    rate, channel_0 = read_channel_0(args.wav_filename)
    prefix = ""
    if args.out_dir:
        os.makedirs(args.out_dir, exist_ok=True)
        prefix = args.out_dir + "/"
    for start, end, span in windows(rate, len(channel_0), args.step_seconds):
        name = f"{prefix}from_{start:04d}_to_{end:04d}.{args.format}"
        full_scale = full_scale_of(channel_0) if args.full_scale else 1.0
        power = axis_power(channel_0[span], rate, full_scale=full_scale, **axis)
        if args.format == "npy":
            np.save(name, decibels(power).astype("<f4"))
        else:
            cv2.imwrite(name, picture(levels_of_power(power, args.levels).astype(np.uint8),
                                      args.size, args.colormap))
        print(name, flush=True)


if __name__ == "__main__":
    main()
