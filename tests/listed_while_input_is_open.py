#!/usr/bin/python3
"""Feeds a run through a pipe that stays open and checks that every picture
whose input is complete is written and listed before more input comes, at
every number of jobs: a batch list whose writer has not finished, and a
stream whose writer sends its seconds one by one.

    listed_while_input_is_open.py BUILD_DIR

A run that holds a picture back until more input comes would wait forever
here; each listing is given two minutes, so that such a fault shows as a
failure rather than a hang.
"""
import math
import os
import select
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference"))
from wav_file import riff_header  # noqa: E402

RATE = 8000
PATIENCE = 120.0


def fail(message):
    sys.exit("listed_while_input_is_open: " + message)


def read_lines(run, count):
    """The next `count` lines the run lists, waiting for each while its input stays open."""
    lines = []
    pending = b""
    while len(lines) < count:
        ready, _, _ = select.select([run.stdout], [], [], PATIENCE)
        if not ready:
            return lines
        chunk = os.read(run.stdout.fileno(), 4096)
        if not chunk:
            return lines
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            lines.append(line.decode())
    return lines


def seconds_of_tone(first, count):
    samples = [int(8000 * math.sin(2 * math.pi * 440 * i / RATE))
               for i in range(first * RATE, (first + count) * RATE)]
    return struct.pack(f"<{len(samples)}h", *samples)


def check(name, command, first_input, later_inputs, expected):
    """Writes `first_input`, then for each of `later_inputs` expects the next
    pictures listed before writing it; the pipe is closed only at the end."""
    run = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    try:
        run.stdin.write(first_input)
        run.stdin.flush()
        for step, (more, wanted) in enumerate(zip(later_inputs + [b""], expected)):
            listed = read_lines(run, len(wanted))
            if listed != wanted:
                fail(f"{name}: step {step} listed {listed} while its input stayed open, "
                     f"not {wanted}")
            if more:
                run.stdin.write(more)
                run.stdin.flush()
    finally:
        run.stdin.close()
        run.wait()
    if run.returncode != 0:
        fail(f"{name}: status {run.returncode}: {run.stderr.read().decode()}")


def main():
    program = os.path.join(os.path.abspath(sys.argv[1]), "sonoslice")
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        with open("a.wav", "wb") as f:
            data = seconds_of_tone(0, 9)
            f.write(riff_header(1, 1, RATE, 16, len(data)) + data)
        for jobs in ["1", "2", "4"]:
            common = ["--size", "16", "-j", jobs]
            check(f"a batch list at -j {jobs}",
                  [program, "--batch", "-", "3", f"batch{jobs}"] + common,
                  b"a.wav\n", [],
                  [[f"batch{jobs}/a/from_{s:04}_to_{s + 3:04}.png" for s in (0, 3, 6)]])
            # A stream of unknown length, one second after another.
            header = riff_header(1, 1, RATE, 16, 0)
            header = (header[:4] + struct.pack("<I", 0xFFFFFFFF) + header[8:-4] +
                      struct.pack("<I", 0xFFFFFFFF))
            check(f"a stream at -j {jobs}",
                  [program, "-", "1", f"stream{jobs}"] + common,
                  header + seconds_of_tone(0, 1),
                  [seconds_of_tone(s, 1) for s in range(1, 4)],
                  [[f"stream{jobs}/from_{s:04}_to_{s + 1:04}.png"] for s in range(4)])
    print("listed_while_input_is_open: every picture listed while the input stayed open")


if __name__ == "__main__":
    main()
