#!/usr/bin/python3
"""Peak memory of the program does not grow with the recording: compares the
peak resident set of a default run on a recording of nearly 4 GB (a sparse
file behind a valid header) with that of the same run on a 1-second
recording, and measures one image of a whole hour at 48 kHz; prints each.

    bench/peak_memory.py PROGRAM [EXTRA ARGUMENTS...]
"""
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "reference"))
from wav_file import riff_header  # noqa: E402

RATE, CHANNELS, BITS = 44100, 2, 16


def write_recording(path, data_bytes, fill=b"", rate=RATE):
    header = riff_header(1, CHANNELS, rate, BITS, data_bytes)
    with open(path, "wb") as f:
        f.write(header + fill)
        f.truncate(len(header) + data_bytes)  # the rest is a hole: zeros, no disk


def peak_rss_mib(command):
    """Peak resident set of one child, in MiB, from a fresh helper process."""
    probe = ("import resource, subprocess, sys; "
             "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL); "
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe] + command, check=True,
                         capture_output=True, text=True).stdout
    return int(out) / 1024.0


def main():
    program = os.path.abspath(sys.argv[1])
    extra = sys.argv[2:]
    with tempfile.TemporaryDirectory() as workdir:
        small = os.path.join(workdir, "one_second.wav")
        large = os.path.join(workdir, "nearly_4gb.wav")
        write_recording(small, RATE * CHANNELS * BITS // 8, os.urandom(RATE * 4))
        frame_bytes = CHANNELS * BITS // 8
        large_data = (4_000_000_000 // frame_bytes) * frame_bytes
        write_recording(large, large_data, os.urandom(RATE * 4 * 30))
        large_seconds = large_data // frame_bytes // RATE
        hour = os.path.join(workdir, "one_hour_48k.wav")
        write_recording(hour, 3600 * 48000 * frame_bytes, os.urandom(48000 * 4 * 30), 48000)
        runs = [
            ("1-second recording, default run (no picture)", [small, "3",
                                                               os.path.join(workdir, "a")]),
            ("1-second recording, step 1 (one picture)", [small, "1", os.path.join(workdir, "d")]),
            ("nearly 4 GB, default run (200 pictures)", [large, "3", os.path.join(workdir, "b")]),
            ("nearly 4 GB, last 10 windows", [large, "3", os.path.join(workdir, "c"), "-s",
                                             str(large_seconds - 30)]),
            ("one window of an hour, 48 kHz stereo", [hour, "3600", os.path.join(workdir, "e")]),
        ]
        results = []
        for name, args in runs:
            mib = peak_rss_mib([program] + args + extra)
            results.append(mib)
            print(f"{name:47s} peak RSS {mib:7.1f} MiB")
        growth = max(results[2:4]) - results[0]
        print(f"growth over the default 1-second run: {growth:.1f} MiB (limit 40)")
        print(f"one window of an hour: {results[4]:.1f} MiB (limit 200)")
        sys.exit(0 if growth <= 40 and results[4] <= 200 else 1)


if __name__ == "__main__":
    main()
