#!/usr/bin/python3
"""Holds the arrays of --like torchaudio and --like librosa, given no other
option, to the mel spectrograms of the libraries themselves of the WAV file
as torchaudio.load() reads it (samples on the scale of -1 to 1, which both
libraries load): torchaudio's transforms.MelSpectrogram(sample_rate) of each
window's samples, and for
librosa, whose feature.melspectrogram Debian does not package, a float64
numpy computation written from its documented defaults, and torchaudio set
to compute the same. Arrays must hold 10 log10(max(S, 1e-10)) of the
library's S within 0.02 dB wherever S is above -90 dB of the array's peak.

torchaudio builds its filter bank in single precision, the program in
double: where a band's edge falls on a bin, the two may disagree on whether
the bin is in the band. At 44.1 kHz this signal's 16317 Hz tone lies on
bin 148, on band 116's upper edge, which torchaudio's rounding puts below
the bin and the exact edge above it: that band differs by 0.14 dB. The
rates below have no such coincidence.

    compare_with_libraries.py PROGRAM
"""
import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import torch
import torchaudio

from compare_with_reference import signal, stored
from spectrogram_reference import windows
from wav_file import wav_bytes

TOLERANCE_DB = 0.02
RANGE_DB = 90.0


def hann(length):
    """The periodic Hann window, as both libraries take it."""
    return 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(length) / length)


def slaney_mel(f):
    f = np.asarray(f, dtype=np.float64)
    with np.errstate(divide="ignore"):
        return np.where(f < 1000, 3 * f / 200, 15 + np.log(f / 1000) / (np.log(6.4) / 27))


def slaney_hertz(m):
    return np.where(m < 15, 200 * m / 3, 1000 * np.exp((m - 15) * np.log(6.4) / 27))


def librosa_melspectrogram(y, sr):
    """librosa.feature.melspectrogram(y=y, sr=sr) as its documentation gives
    it: n_fft 2048, hop_length 512, a periodic Hann window of n_fft, centred
    frames with y padded by n_fft // 2 zeros on each side, power 2, and
    librosa.filters.mel(sr=sr, n_fft=2048): 128 Slaney mel bands from 0 Hz
    to sr / 2, each of area 1 (norm 'slaney')."""
    n_fft, hop = 2048, 512
    padded = np.pad(np.asarray(y, dtype=np.float64), n_fft // 2, mode="constant")
    frames = np.lib.stride_tricks.sliding_window_view(padded, n_fft)[::hop]
    power = np.abs(np.fft.rfft(frames * hann(n_fft), axis=-1)) ** 2
    fft_freqs = np.linspace(0, sr / 2, 1 + n_fft // 2)
    mel_f = slaney_hertz(np.linspace(slaney_mel(0.0), slaney_mel(sr / 2), 128 + 2))
    fdiff = np.diff(mel_f)
    ramps = mel_f[:, None] - fft_freqs[None, :]
    weights = np.zeros((128, fft_freqs.size))
    for i in range(128):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (mel_f[2:130] - mel_f[:128]))[:, None]
    return weights @ power.T


def torchaudio_transform(rate, preset):
    if preset == "torchaudio":
        return torchaudio.transforms.MelSpectrogram(rate)
    return torchaudio.transforms.MelSpectrogram(rate, n_fft=2048, hop_length=512,
                                                pad_mode="constant", norm="slaney",
                                                mel_scale="slaney")


def failure_of(got, power):
    """How far `got` is from 10 log10(max(power, 1e-10)) as the preset
    promises, in dB, and why it fails, or None."""
    expected = 10 * np.log10(np.maximum(power.astype(np.float64), 1e-10))
    if got.dtype != np.dtype("<f4") or got.shape != expected.shape:
        return 0.0, f"dtype {got.dtype} shape {got.shape}, expected <f4 {expected.shape}"
    held = expected > expected.max() - RANGE_DB
    off = np.abs(got.astype(np.float64) - expected)[held].max()
    return off, None if off <= TOLERANCE_DB else f"{off:.4f} dB off"


def check(program, workdir, preset, rate, seconds, step, encoding, references):
    # torchaudio's loader clips floats beyond full scale, which the program
    # reads as stored: the float recording is kept within it.
    scale = 0.85 if encoding == "f32" else 1.0
    stored_samples, format_tag, bits = stored(scale * signal(rate, seconds), encoding)
    path = os.path.join(workdir, f"rec{rate}{encoding}.wav")
    with open(path, "wb") as f:
        f.write(wav_bytes(format_tag, bits, rate, stored_samples, 1))
    loaded, loaded_rate = torchaudio.load(path)
    assert loaded_rate == rate
    samples = loaded[0].numpy()
    out_dir = os.path.join(workdir, f"{preset}{rate}{encoding}")
    subprocess.run([program, path, str(step), out_dir, "--like", preset, "--format", "npy"],
                   check=True, capture_output=True)
    ok = True
    for name, reference in references:
        worst = 0.0
        failures = []
        for start, end, span in windows(rate, samples.size, step):
            file_name = f"{out_dir}/from_{start:04d}_to_{end:04d}.npy"
            got = np.load(file_name)
            power = reference(samples[span], rate)
            off, failure = failure_of(got, power)
            worst = max(worst, off)
            if failure:
                failures.append(f"{file_name}: {failure}")
        print(("FAIL " if failures else "ok   ") + f"--like {preset} at {rate} Hz, {encoding}, "
              f"against {name}: at most {worst:.4f} dB off")
        for failure in failures:
            print("    " + failure)
        ok = ok and not failures
    return ok


def torchaudio_reference(preset):
    def reference(x, rate):
        with torch.no_grad():
            return torchaudio_transform(rate, preset)(torch.from_numpy(x)).numpy()
    return reference


def main():
    # torchaudio warns of its empty filters, as the program does.
    warnings.simplefilter("ignore", UserWarning)
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as workdir:
        results = [
            check(program, workdir, "torchaudio", 16000, 7, 2, "s16",
                  [("torchaudio", torchaudio_reference("torchaudio"))]),
            check(program, workdir, "torchaudio", 22050, 4, 1, "s24",
                  [("torchaudio", torchaudio_reference("torchaudio"))]),
            check(program, workdir, "torchaudio", 48000, 3, 1, "f32",
                  [("torchaudio", torchaudio_reference("torchaudio"))]),
            check(program, workdir, "librosa", 22050, 7, 3, "s16",
                  [("librosa's definition", librosa_melspectrogram),
                   ("torchaudio set as librosa", torchaudio_reference("librosa"))]),
        ]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
