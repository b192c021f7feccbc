#!/usr/bin/python3
"""Runs the program on synthesised recordings and compares every picture,
pixel by pixel, with the scipy + OpenCV reference computed in double
precision, on the fixed scale and on the level scales and colour maps the
options choose. Only a level within rounding distance of a level boundary
may differ, and then by one. The same audio stored in every encoding gives
the same pictures with --full-scale, and styled pictures are the same
whether the recording comes as a file, on standard input or in a batch.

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


def allowed_pictures(window, rate, size, style):
    """The reference picture, and the same with every level that lies within
    rounding distance of a boundary taken down, and up."""
    levels = scaled_levels(window, rate, style.get("levels"), style.get("full_scale", 1.0))
    slack = 1e-9 * np.maximum(1.0, np.abs(levels))
    exact = np.floor(levels)
    low = np.floor(levels - slack).clip(0, 255)
    high = np.floor(levels + slack).clip(0, 255)
    return [picture(v.astype(np.uint8), size, style.get("colormap", "jet"))
            for v in (exact, low, high)]


def options_of(style):
    """The program's options for a style of the reference."""
    options = []
    if "colormap" in style:
        options += ["--colormap", style["colormap"]]
    if "levels" in style:
        low, high = style["levels"]
        options += ["--levels", f"{low}:{high}"]
    if "full_scale" in style:
        options += ["--full-scale"]
    return options


def write_recording(workdir, kind, rate, channel_0, channel_num, file_name="rec.wav"):
    _, format_tag, bits = stored(np.zeros(1), kind)
    channels = [channel_0]
    if channel_num == 2:
        channels.append(stored(RNG.uniform(-1, 1, channel_0.size), kind)[0])
    interleaved = np.stack(channels, axis=1).reshape(-1)
    path = os.path.join(workdir, file_name)
    with open(path, "wb") as f:
        f.write(wav_bytes(format_tag, bits, rate, interleaved, channel_num))
    return path


def check_case(program, workdir, case, style=None):
    """Pictures of one recording against the reference; the names of their
    files, in order, or None after a failure."""
    name, kind, rate, seconds, channel_num, step, size = case
    style = style or {}
    x = signal(rate, seconds)
    channel_0 = stored(x, kind)[0]
    path = write_recording(workdir, kind, rate, channel_0, channel_num)
    return check_pictures(program, path, name, channel_0, rate, step, size, style,
                          os.path.join(workdir, f"out_{kind}{rate}{size}{len(CHECKED)}"))


CHECKED = []


def check_pictures(program, path, name, channel_0, rate, step, size, style, out_dir):
    CHECKED.append(out_dir)
    listed = subprocess.run([program, path, str(step), out_dir, "--size", str(size)] +
                            options_of(style), check=True, capture_output=True,
                            text=True).stdout.split()
    samples = channel_0.astype(np.float64)
    failures = []
    expected_names = []
    for start, end, span in windows(rate, samples.size, step):
        file_name = f"{out_dir}/from_{start:04d}_to_{end:04d}.png"
        expected_names.append(file_name)
        got = cv2.imread(file_name, cv2.IMREAD_UNCHANGED)
        exact, low, high = allowed_pictures(samples[span], rate, size, style)
        if got is None or got.shape != exact.shape:
            failures.append(f"{file_name}: missing or wrong shape")
            continue
        ok = np.zeros(exact.shape[:2], dtype=bool)
        for allowed in (exact, low, high):
            ok |= got == allowed if got.ndim == 2 else np.all(got == allowed, axis=2)
        if not ok.all():
            failures.append(f"{file_name}: {np.count_nonzero(~ok)} pixels differ")
        elif not np.array_equal(got, exact):
            print(f"  note: {file_name} differs only at borderline levels")
    if listed != expected_names:
        failures.append(f"listed {listed}, expected {expected_names}")
    if not expected_names:
        failures.append("the case makes no picture")
    described = name + (" " + " ".join(options_of(style)) if style else "")
    print(("FAIL " if failures else "ok   ") + f"{described}: {len(expected_names)} pictures")
    for failure in failures:
        print("    " + failure)
    return None if failures else expected_names


# Level scales and colour maps: (case as above, style of the reference).
STYLED_CASES = [
    (("16-bit, dB range", "s16", 22050, 6, 2, 3, 300), {"levels": (20, 100)}),
    (("16-bit, narrow dB range", "s16", 8000, 3, 1, 3, 200), {"levels": (55.5, 58.25)}),
    (("24-bit, below the top", "s24", 16000, 4, 1, 2, 256), {"levels": ("top", 80)}),
    (("32-bit float, below the top, full scale", "f32", 48000, 3, 2, 3, 400),
     {"levels": ("top", 60), "full_scale": 1.0, "colormap": "viridis"}),
    (("8-bit, fixed scale, full scale", "u8", 8000, 6, 2, 3, 200),
     {"full_scale": 128.0, "colormap": "magma"}),
    (("32-bit PCM, dB range, full scale", "s32", 11025, 4, 1, 2, 200),
     {"levels": (-90, -10), "full_scale": 2.0 ** 31, "colormap": "gray"}),
    (("odd window shorter than 256 samples, below the top", "s16", 67, 9, 2, 3, 100),
     {"levels": ("top", 40), "colormap": "inferno"}),
]
for colormap in ["gray", "viridis", "magma", "inferno", "plasma", "cividis", "turbo"]:
    STYLED_CASES.append((("16-bit, " + colormap, "s16", 8000, 3, 1, 3, 128),
                         {"colormap": colormap}))


def same_audio(x, kind):
    """Audio an 8-bit recording holds exactly, as each encoding stores it,
    with that encoding's full scale."""
    v = np.clip(np.round(128 + 120 * x), 0, 255)
    if kind == "u8":
        return v.astype(np.uint8), 128.0
    if kind == "s16":
        return ((v - 128) * 256).astype("<i2"), 2.0 ** 15
    if kind == "s24":
        return ((v - 128) * 65536).astype("<i4"), 2.0 ** 23
    if kind == "s32":
        return ((v - 128) * 2 ** 24).astype("<i4"), 2.0 ** 31
    return ((v - 128) / 128).astype("<f4"), 1.0


def check_full_scale_in_every_encoding(program, workdir):
    """One audio in five encodings gives the same pictures with --full-scale,
    on the fixed scale, on a dB range and below the top; digital silence is
    level 0 throughout on each."""
    x = signal(16000, 4)
    ok = True
    for style in [{"levels": ("top", 80)}, {"levels": (-100, -20)}, {}]:
        for audio in ("tones", "silence"):
            pictures = {}
            for kind in ["u8", "s16", "s24", "s32", "f32"]:
                channel_0, full_scale = same_audio(0 * x if audio == "silence" else x, kind)
                path = write_recording(workdir, kind, 16000, channel_0, 1)
                name = f"{audio} as {kind}"
                names = check_pictures(program, path, name, channel_0, 16000, 2, 200,
                                       dict(style, full_scale=full_scale, colormap="gray"),
                                       os.path.join(workdir, f"same{len(CHECKED)}"))
                ok = ok and names is not None
                pictures[kind] = [cv2.imread(n, cv2.IMREAD_UNCHANGED) for n in names or []]
            first = pictures["u8"]
            for kind, got in pictures.items():
                if len(got) != len(first) or any(not np.array_equal(a, b)
                                                  for a, b in zip(got, first)):
                    print(f"FAIL {audio} as {kind} {style}: pictures differ from 8-bit ones")
                    ok = False
            if audio == "silence" and any(p.any() for p in first):
                print(f"FAIL silence {style}: a level above 0")
                ok = False
    return ok


def check_routes(program, workdir):
    """Styled pictures of a file, of standard input and of a batch entry are
    the same bytes."""
    options = ["--colormap", "gray", "--levels", "-120:-20", "--full-scale"]
    x = signal(8000, 6)
    path = write_recording(workdir, "s24", 8000, stored(x, "s24")[0], 2, "routes.wav")
    runs = {
        "file": ([program, path, "3", "file"] + options, None),
        "standard input": ([program, "-", "3", "stdin"] + options, open(path, "rb")),
        "batch": ([program, "--batch", "-", "3", "batch"] + options, path.encode() + b"\n"),
    }
    listed = {}
    for route, (command, given) in runs.items():
        stdin = given if hasattr(given, "read") else None
        result = subprocess.run(command, cwd=workdir, check=True, capture_output=True,
                                stdin=stdin, input=None if stdin else given)
        listed[route] = result.stdout.decode().split()
    ok = len(listed["file"]) == 2
    for route, names in listed.items():
        for name, file_name in zip(names, listed["file"]):
            with open(os.path.join(workdir, name), "rb") as a, \
                    open(os.path.join(workdir, file_name), "rb") as b:
                ok = ok and a.read() == b.read()
        ok = ok and len(names) == len(listed["file"])
    print(("ok   " if ok else "FAIL ") + "styled pictures of a file, standard input and a batch")
    return ok


def main():
    # scipy warns that a short window is one segment of its own length.
    warnings.simplefilter("ignore", UserWarning)
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as workdir:
        results = [check_case(program, workdir, case) is not None for case in CASES]
        results += [check_case(program, workdir, case, style) is not None
                    for case, style in STYLED_CASES]
        results.append(check_full_scale_in_every_encoding(program, workdir))
        results.append(check_routes(program, workdir))
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
