#!/usr/bin/python3
"""A collection of short clips, side by side, runs alternating, ratios of
medians:

1. files per second of one `sonoslice --batch` run against the README's GNU
   parallel recipe (one `sonoslice --jobs 1` per clip) on the same clips;
2. files per second against the scipy + OpenCV reference script, one per
   clip through the same recipe (on the first REFERENCE_CLIPS clips: at
   about two seconds a clip it would take an hour for all of them);
3. CPU per file of a one-picture run of a 3-second recording in a fresh
   process: an earlier binary (BASELINE, or built from BASELINE_COMMIT)
   against this one; the same for --help and for -n 0 (no picture);
4. peak RSS of a batch of all the clips against a batch of 20.

The clips are five-second mono 44.1 kHz recordings of tones, sweeps and
noise, synthesised here; each gives one 5-second picture.

    bench/batch_compare.py BUILD_DIR [--clips 2000] [--rounds 3]
        [--reference-clips 100] [--baseline BINARY | --baseline-commit 3c24472]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
REFERENCE = os.path.join(REPO, "tests", "reference", "spectrogram_reference.py")
sys.path.insert(0, os.path.join(REPO, "tests", "reference"))
from wav_file import wav_bytes  # noqa: E402
from timing import timed  # noqa: E402

RATE = 44100
STEP = "5"


def clip(i, rng):
    """Five seconds of one of: a tone, a sweep, noise, or all three."""
    t = np.arange(5 * RATE) / RATE
    kind = i % 4
    tone = 6000 * np.sin(2 * np.pi * (150 + 7 * i % 5000) * t)
    sweep = 6000 * np.sin(2 * np.pi * (100 * t + (2000 + i % 3000) * t * t / 10))
    noise = rng.normal(0, 2000, t.size)
    x = [tone + 0.1 * noise, sweep + 0.1 * noise, noise, tone + sweep + noise][kind]
    return np.clip(np.round(x), -32768, 32767).astype("<i2")


def write_clips(directory, count):
    rng = np.random.default_rng(12)
    paths = []
    for i in range(count):
        path = os.path.join(directory, f"set{i % 10}", f"clip{i:05d}.wav")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(wav_bytes(1, 16, RATE, clip(i, rng), 1))
        paths.append(path)
    return paths


def write_list(path, clips):
    with open(path, "w") as f:
        f.write("".join(c + "\n" for c in clips))
    return path


def parallel_recipe(command, list_path, out):
    """The README's one-machine recipe: GNU parallel, one run per clip."""
    shutil.rmtree(out, ignore_errors=True)
    script = (f"tr '\\n' '\\0' < {list_path} | parallel -0 --will-cite --jobs \"$(nproc)\" "
              f"{command} {{}} {STEP} {out}/{{/.}}")
    return timed(["bash", "-c", script])


def baseline_binary(args, work):
    if args.baseline:
        return os.path.abspath(args.baseline)
    source = os.path.join(work, "baseline-source")
    os.makedirs(source)
    archive = subprocess.run(["git", "-C", REPO, "archive", args.baseline_commit],
                             check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    build = os.path.join(source, "build")
    subprocess.run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DSONOSLICE_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--parallel", str(os.cpu_count()),
                    "--target", "sonoslice"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "sonoslice")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--clips", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--reference-clips", type=int, default=100)
    parser.add_argument("--baseline")
    parser.add_argument("--baseline-commit", default="3c24472")
    parser.add_argument("--single-runs", type=int, default=40)
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "sonoslice")

    with tempfile.TemporaryDirectory() as work:
        old = baseline_binary(args, work)
        clips = write_clips(os.path.join(work, "clips"), args.clips)
        every = write_list(os.path.join(work, "every.list"), clips)
        twenty = write_list(os.path.join(work, "twenty.list"), clips[:20])
        some = write_list(os.path.join(work, "some.list"), clips[:args.reference_clips])
        three = os.path.join(work, "three.wav")
        with open(three, "wb") as f:
            f.write(wav_bytes(1, 16, RATE, clip(3, np.random.default_rng(1))[:3 * RATE], 1))

        def batch(list_path, out):
            shutil.rmtree(out, ignore_errors=True)
            return timed([program, "--batch", list_path, STEP, out])

        runs = {"batch": [], "recipe": [], "reference": [], "batch of 20": []}
        for _ in range(args.rounds):
            runs["batch"].append(batch(every, os.path.join(work, "a")))
            runs["recipe"].append(
                parallel_recipe(f"{program} --jobs 1", every, os.path.join(work, "b")))
            runs["reference"].append(
                parallel_recipe(f"/usr/bin/python3 {REFERENCE}", some, os.path.join(work, "c")))
            runs["batch of 20"].append(batch(twenty, os.path.join(work, "d")))
        # Fresh processes, alternating: help, no picture, one picture.
        kinds = {"--help": lambda d: ["--help"], "-n 0": lambda d: ["-n", "0", three, "3", d],
                 "one picture": lambda d: [three, "3", d]}
        single = {(kind, name): [] for kind in kinds for name in ("baseline", "this")}
        for i in range(args.single_runs):
            for kind, arguments in kinds.items():
                for name, binary in (("baseline", old), ("this", program)):
                    out = os.path.join(work, f"s{i}{name}")
                    single[(kind, name)].append(timed([binary] + arguments(out)))

    def median(name, field, table=runs):
        return statistics.median(run[field] for run in table[name])

    rate = {
        "batch": args.clips / median("batch", 0),
        "recipe": args.clips / median("recipe", 0),
        "reference": args.reference_clips / median("reference", 0),
    }
    print(f"cores: {os.cpu_count()}, rounds: {args.rounds}, {args.clips} five-second mono "
          f"44.1 kHz clips, one 5-second picture each")
    for name in ("batch", "recipe", "reference"):
        clip_num = args.reference_clips if name == "reference" else args.clips
        print(f"  {name:10s} {rate[name]:8.1f} files/s  CPU per file "
              f"{1000 * median(name, 1) / clip_num:7.2f} ms  peak RSS "
              f"{max(r[2] for r in runs[name]):6.1f} MiB")
    print(f"1. --batch / GNU parallel recipe, files per second:   "
          f"{rate['batch'] / rate['recipe']:.1f}  (goal >= 10)")
    print(f"2. --batch / reference script per file:              "
          f"{rate['batch'] / rate['reference']:.1f}  (goal >= 150)")
    for kind in kinds:
        this = median((kind, "this"), 1, single)
        baseline = median((kind, "baseline"), 1, single)
        goal = "  (goal <= 0.5)" if kind == "one picture" else ""
        print(f"3. {kind:11s} of a 3 s recording, fresh process, CPU: this {1000 * this:5.1f} ms, "
              f"baseline {1000 * baseline:5.1f} ms, ratio {this / baseline:.3f}{goal}")
    peak_all = max(r[2] for r in runs["batch"])
    peak_twenty = max(r[2] for r in runs["batch of 20"])
    print(f"4. peak RSS, batch of {args.clips} against batch of 20: {peak_all:.1f} MiB against "
          f"{peak_twenty:.1f} MiB, difference {peak_all - peak_twenty:.1f} MiB  (goal <= 10)")


if __name__ == "__main__":
    main()
