#!/usr/bin/python3
"""The module's calls without an iterator, side by side with what they
replace. Random access: array_at() at 200 random starts of a 10-minute WAV
against next(arrays(path, start=s, number=1)), CPU (every thread's) and wall
time of the whole loop in a warm process, beside what bounds the direct
call from below: the same windows made by array() from samples already in
memory (the window's own making, with no file opened, planned or read)
and count() of the same file (its opening and planning, no window made).
Files: write() over 200 5-second
clips in one process against one --batch run of the program over the same
clips (CPU of its fresh process, as bench/timing.py measures). Both at the
default jobs. Runs alternate, so drift of the machine touches every
contender alike; ratios of medians are the figures.

    bench/python_random_access.py BUILD_DIR [ROUNDS]
"""
import os
import random
import resource
import shutil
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
STARTS = 200
CLIPS = 200


def cpu_now():
    used = resource.getrusage(resource.RUSAGE_SELF)
    return used.ru_utime + used.ru_stime


def measured(loop):
    """CPU and wall seconds of `loop()` in this process, its threads
    included."""
    cpu, wall = cpu_now(), time.monotonic()
    loop()
    return cpu_now() - cpu, time.monotonic() - wall


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    sys.path.insert(0, os.path.join(build, "python"))
    import sonoslice
    program = os.path.join(build, "sonoslice")
    starts = random.Random(7).sample(range(0, 600 - 3), STARTS)
    figures = {}
    with tempfile.TemporaryDirectory() as work:
        long = os.path.join(work, "long.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), long, "600", str(RATE)],
                       check=True)
        clips = []
        for i in range(CLIPS):
            clips.append(os.path.join(work, f"clips/{i:03}.wav"))
            os.makedirs(os.path.dirname(clips[-1]), exist_ok=True)
            subprocess.run([os.path.join(build, "make_example_recording"), clips[-1], "5",
                            str(RATE)], check=True)
        listing = os.path.join(work, "list")
        with open(listing, "w") as out:
            out.write("".join(clip + "\n" for clip in clips))

        with wave.open(long) as stored:
            held = np.frombuffer(stored.readframes(stored.getnframes()), dtype="<i2")
            held = np.ascontiguousarray(held.reshape(-1, stored.getnchannels()).T)

        def in_memory():
            for s in starts:
                sonoslice.array(held[:, s * RATE:(s + 3) * RATE], RATE)

        def counted():
            for s in starts:
                sonoslice.count(long)

        def direct():
            for s in starts:
                sonoslice.array_at(long, s)

        def iterated():
            for s in starts:
                with sonoslice.arrays(long, start=s, number=1) as windows:
                    next(windows)

        def written():
            for clip in clips:
                sonoslice.write(clip, 3, os.path.join(work, "module", os.path.splitext(clip)[0]
                                                      .lstrip("/")))

        direct(), iterated(), in_memory(), counted(), written()  # warm: code and pages touched
        for _ in range(rounds):
            for name, loop in [("array_at()", direct), ("next(arrays())", iterated),
                               ("array(in memory)", in_memory), ("count()", counted)]:
                figures.setdefault(name, []).append(measured(loop))
            shutil.rmtree(os.path.join(work, "module"), ignore_errors=True)
            figures.setdefault("write()", []).append(measured(written))
            shutil.rmtree(os.path.join(work, "batch"), ignore_errors=True)
            _, cpu, _, _ = timed([program, "--batch", listing, "3", os.path.join(work, "batch")])
            figures.setdefault("--batch", []).append((cpu, 0.0))

    cpu = {name: statistics.median(c for c, _ in runs) for name, runs in figures.items()}
    wall = {name: statistics.median(w for _, w in runs) for name, runs in figures.items()}
    print(f"sonoslice {sonoslice.__version__}, {os.cpu_count()} cores, medians of {rounds} "
          "alternating rounds")
    print(f"{STARTS} random starts of a 10-minute {RATE} Hz WAV, step 3, default arrays:")
    for name in ["array_at()", "next(arrays())", "array(in memory)", "count()"]:
        print(f"  {name:16} CPU {cpu[name]:7.3f} s  wall {wall[name]:7.3f} s")
    ratio = cpu["array_at()"] / cpu["next(arrays())"]
    print(f"  array_at() / next(arrays()): CPU {ratio:.3f} "
          f"({'<= 0.5 met' if ratio <= 0.5 else '> 0.5 MISSED'}), wall "
          f"{wall['array_at()'] / wall['next(arrays())']:.3f}")
    # array_at() cannot cost less than its window made from memory: were
    # it nothing more, this would be its ratio.
    print(f"  array(in memory) / next(arrays()): CPU "
          f"{cpu['array(in memory)'] / cpu['next(arrays())']:.3f}; next(arrays()) - array_at(): "
          f"{(cpu['next(arrays())'] - cpu['array_at()']) / STARTS * 1e3:.3f} ms, array_at() - "
          f"array(in memory): {(cpu['array_at()'] - cpu['array(in memory)']) / STARTS * 1e3:.3f}"
          f" ms, count(): {cpu['count()'] / STARTS * 1e3:.3f} ms a call")
    print(f"{CLIPS} clips of 5 s, step 3, default pictures:")
    print(f"  write()          CPU {cpu['write()']:7.3f} s  wall {wall['write()']:7.3f} s")
    print(f"  --batch          CPU {cpu['--batch']:7.3f} s")
    ratio = cpu["write()"] / cpu["--batch"]
    print(f"  write() / --batch: CPU {ratio:.3f} ({'<= 1.2 met' if ratio <= 1.2 else '> 1.2 MISSED'})")


if __name__ == "__main__":
    main()
