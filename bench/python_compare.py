#!/usr/bin/python3
"""The Python module's arrays side by side with the program and with
torchaudio: CPU per 3-second window of sonoslice.arrays() in a warm loop
(the module loaded, a first pass done), of the program's own run writing
the same windows as .npy files (--jobs 1, measured from a fresh process as
bench/timing.py does), and of torchaudio's MelSpectrogram with the same mel
settings on one thread, each window a tensor of its own as a data loader
hands it. Runs alternate, so drift of the machine touches every contender
alike; ratios of medians are the figures.

    bench/python_compare.py BUILD_DIR [ROUNDS] [SECONDS]

Needs the module built (tools/setup.sh test) and python3-torchaudio
(tools/setup.sh bench).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import timed  # noqa: E402

RATE = 44100
STEP = 3
BANDS = 128
MEL_SEGMENTS = (256, 2048)  # the program's default segment, and one that fills every band

# name: module options, program arguments, segment length of a mel axis (None: linear)
SETTINGS = {"linear (default)": ({}, [], None)}
for length in MEL_SEGMENTS:
    SETTINGS[f"mel, {BANDS} bands, {length}-sample segments"] = (
        {"frequency_scale": "mel", "segment": length, "bands": BANDS},
        ["--frequency-scale", "mel", "--segment", str(length), "--bands", str(BANDS)], length)


def torchaudio_mel(torch, torchaudio, length):
    """MelSpectrogram in decibels with the program's mel settings: segments
    of `length` overlapping by length / 8, no padding, Slaney's scale and
    normalisation, power, 10 log10 of at least 1e-10."""
    return torch.nn.Sequential(
        torchaudio.transforms.MelSpectrogram(
            sample_rate=RATE, n_fft=length, win_length=length, hop_length=length - length // 8,
            f_min=0.0, f_max=RATE / 2, n_mels=BANDS, power=2.0, center=False, norm="slaney",
            mel_scale="slaney"),
        torchaudio.transforms.AmplitudeToDB(stype="power"))


def module_cpu(sonoslice, path, options, window_num):
    """CPU seconds per window of one pass of arrays(), every thread counted."""
    start = time.process_time()
    made = sum(1 for _ in sonoslice.arrays(path, STEP, jobs=1, number=window_num, **options))
    assert made == window_num, made
    return (time.process_time() - start) / window_num


def program_cpu(build, path, arguments, window_num, out):
    command = [os.path.join(build, "sonoslice"), path, str(STEP), out, "--jobs", "1",
               "--format", "npy", "--number", str(window_num)] + arguments
    cpu = timed(command)[1]
    assert len(os.listdir(out)) == window_num
    return cpu / window_num


def torch_windows(path, window_num):
    import torch
    with wave.open(path) as recording:
        frames = np.frombuffer(recording.readframes(recording.getnframes()), dtype="<i2")
        channels = recording.getnchannels()
    first = frames[::channels].astype(np.float32)
    return [torch.from_numpy(first[i * STEP * RATE:(i + 1) * STEP * RATE].copy())
            for i in range(window_num)]


def torch_cpu(transform, windows):
    start = time.process_time()
    for samples in windows:
        transform(samples)
    return (time.process_time() - start) / len(windows)


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 120
    window_num = seconds // STEP
    sys.path.insert(0, os.path.join(build, "python"))
    import sonoslice
    import torch
    import torchaudio
    import warnings
    torch.set_num_threads(1)
    warnings.simplefilter("ignore")  # 256-sample segments leave mel bands empty
    mels = {name: torchaudio_mel(torch, torchaudio, length)
            for name, (_, _, length) in SETTINGS.items() if length}

    cpu = {}
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "recording.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), path, str(seconds),
                        str(RATE)], check=True)
        windows = torch_windows(path, window_num)
        for name, (options, _, _) in SETTINGS.items():  # warm: code and pages touched
            module_cpu(sonoslice, path, options, window_num)
            if name in mels:
                torch_cpu(mels[name], windows)
        for r in range(rounds):
            for i, (name, (options, arguments, _)) in enumerate(SETTINGS.items()):
                out = os.path.join(work, f"out{r}-{i}")
                cpu.setdefault(("program", name), []).append(
                    program_cpu(build, path, arguments, window_num, out))
                cpu.setdefault(("module", name), []).append(
                    module_cpu(sonoslice, path, options, window_num))
                if name in mels:
                    cpu.setdefault(("torchaudio", name), []).append(
                        torch_cpu(mels[name], windows))

    median = {key: statistics.median(values) for key, values in cpu.items()}
    print(f"{window_num} windows of {STEP} s at {RATE} Hz, one thread each, medians of {rounds} "
          f"alternating rounds; sonoslice {sonoslice.__version__}, torch {torch.__version__}, "
          f"torchaudio {torchaudio.__version__}")
    print(f"{'settings':44} {'program':>9} {'arrays()':>9} {'torchaudio':>10}  "
          f"{'arrays()/program':>16} {'torchaudio/arrays()':>19}")
    for name in SETTINGS:
        program, module = median[("program", name)], median[("module", name)]
        line = f"{name:44} {program * 1e3:7.3f}ms {module * 1e3:7.3f}ms"
        ratio = f"{module / program:10.3f} {'(<= 1.1 met)' if module / program <= 1.1 else '(> 1.1 MISSED)'}"
        if ("torchaudio", name) in median:
            torch_ms = median[("torchaudio", name)]
            line += f" {torch_ms * 1e3:8.3f}ms  {ratio} {torch_ms / module:8.1f}x " + (
                "(>= 10 met)" if torch_ms / module >= 10 else "(< 10 MISSED)")
        else:
            line += f" {'':10}  {ratio}"
        print(line)


if __name__ == "__main__":
    main()
