"""Recordings synthesised at test time and the program's own files of them,
for the module's tests. The program is named by SONOSLICE_BINARY, the module
found on PYTHONPATH (CTest sets both)."""
import os
import struct
import subprocess

import cv2
import numpy as np
import pytest

RATE = 16000
SECONDS = 10


def wav_bytes(samples, rate):
    """A WAV file of `samples` (frames x channels): 16-bit PCM for int16,
    32-bit float (format 3) for float32."""
    is_float = samples.dtype == np.float32
    data = samples.astype("<f4" if is_float else "<i2").tobytes()
    channels = samples.shape[1]
    bits = 32 if is_float else 16
    block = channels * bits // 8
    return struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16,
                       3 if is_float else 1, channels, rate, rate * block, block, bits,
                       b"data", len(data)) + data


def synthesised(seconds=SECONDS, rate=RATE, seed=7):
    """Two channels that differ: a rising sweep with noise bursts on the
    first, steady tones on the second, both loud and quiet in turn."""
    rng = np.random.default_rng(seed)
    t = np.arange(seconds * rate) / rate
    sweep = np.sin(2 * np.pi * (200 + 300 * t) * t)
    bursts = rng.standard_normal(t.size) * (np.sin(2 * np.pi * 0.3 * t) > 0.6)
    tones = np.sin(2 * np.pi * 440 * t) + 0.5 * np.sin(2 * np.pi * 3000 * t)
    loudness = 0.05 + 0.9 * (np.sin(2 * np.pi * 0.15 * t) ** 2)
    return np.stack([(0.6 * sweep + 0.3 * bursts) * loudness, 0.4 * tones * loudness], axis=1)


def write(path, samples, rate=RATE):
    with open(path, "wb") as out:
        out.write(wav_bytes(samples, rate))
    return str(path)


@pytest.fixture(scope="session")
def program():
    return os.environ["SONOSLICE_BINARY"]


@pytest.fixture(scope="session")
def signal_values():
    return synthesised()


@pytest.fixture(scope="session")
def pcm_recording(tmp_path_factory, signal_values):
    """16-bit stereo: (path, its samples as stored)."""
    samples = np.round(signal_values * 32767).astype(np.int16)
    return write(tmp_path_factory.mktemp("pcm") / "pcm.wav", samples), samples


@pytest.fixture(scope="session")
def float_recording(tmp_path_factory, signal_values):
    """32-bit float stereo: (path, its samples as stored)."""
    samples = signal_values.astype(np.float32)
    return write(tmp_path_factory.mktemp("float") / "float.wav", samples), samples


def program_files(program, path, out_dir, options, step=3):
    """Runs the program and gives its files as [(start, end, path)] in the
    order it listed them."""
    listed = subprocess.run([program, path, str(step), str(out_dir)] + options, check=True,
                            capture_output=True, text=True).stdout.split("\n")
    files = []
    for line in filter(None, listed):
        name = os.path.splitext(os.path.basename(line))[0]
        _, start, _, end = name.split("_")
        files.append((int(start), int(end), line))
    return files


def decoded_png(path):
    """A PNG file's pixels as the module gives them: RGB, or grey levels."""
    image = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    assert image is not None, path
    return image if image.ndim == 2 else image[:, :, ::-1]
