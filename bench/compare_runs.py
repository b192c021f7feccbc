#!/usr/bin/python3
"""Side by side, in one go: a default run of the program against the scipy +
OpenCV reference script and against only encoding the same pictures over all
cores, and --jobs 1 against the default. Runs alternate, so drift of the
machine touches every contender alike; ratios of medians are the figures.

    bench/compare_runs.py BUILD_DIR [ROUNDS]
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "..", "tests", "reference", "spectrogram_reference.py")


def timed(command):
    """Wall seconds and peak RSS (MiB) of one command, from a fresh helper."""
    probe = ("import resource, subprocess, sys, time; t = time.monotonic(); "
             "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL); "
             "print(time.monotonic() - t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe] + command, check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]) / 1024.0


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    program = os.path.join(build, "sonoslice")
    with tempfile.TemporaryDirectory() as work:
        recording = os.path.join(work, "ten_minutes.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), recording, "600", "44100"],
                       check=True)
        pictures = os.path.join(work, "pictures")
        subprocess.run([program, recording, "3", pictures], check=True, stdout=subprocess.DEVNULL)
        assert len(os.listdir(pictures)) == 200

        def encode_only():
            out = subprocess.run([os.path.join(build, "bench", "encode_only"), pictures,
                                  os.path.join(work, "encoded")], check=True,
                                 capture_output=True, text=True).stdout
            return float(out), 0.0

        contenders = {
            "sonoslice (default jobs)": lambda: timed([program, recording, "3",
                                                       os.path.join(work, "a")]),
            "sonoslice --jobs 1": lambda: timed([program, recording, "3",
                                                 os.path.join(work, "b"), "--jobs", "1"]),
            "reference script": lambda: timed(["/usr/bin/python3", REFERENCE, recording, "3",
                                               os.path.join(work, "c")]),
            "encode only, all cores": encode_only,
        }
        seconds = {name: [] for name in contenders}
        rss = {name: [] for name in contenders}
        for _ in range(rounds):
            for name, run in contenders.items():
                wall, peak = run()
                seconds[name].append(wall)
                rss[name].append(peak)

    median = {name: statistics.median(values) for name, values in seconds.items()}
    print(f"cores: {os.cpu_count()}, rounds: {rounds}, 200 pictures of 3 s at 44.1 kHz, size 500")
    for name in contenders:
        peak = f"  peak RSS {max(rss[name]):6.1f} MiB" if max(rss[name]) else ""
        print(f"  {name:26s} median {median[name]:6.3f} s  "
              f"(min {min(seconds[name]):.3f}, max {max(seconds[name]):.3f}){peak}")
    default = median["sonoslice (default jobs)"]
    print(f"1. default / reference script: {default / median['reference script']:.3f}"
          "  (goal <= 0.33)")
    print(f"2. default / encode only:      {default / median['encode only, all cores']:.3f}"
          "  (goal <= 1.15)")
    print(f"3. --jobs 1 / default:         {median['sonoslice --jobs 1'] / default:.3f}")


if __name__ == "__main__":
    main()
