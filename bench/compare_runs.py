#!/usr/bin/python3
"""Side by side, in one go: a default run of the program against the scipy +
OpenCV reference script and against only encoding the same images with
OpenCV's imwrite over all cores; --jobs 1 against the default in CPU time per
image; the bytes of the program's images against imwrite's; and a batch of
short mono clips through GNU parallel, the program against the reference
script per file. Runs alternate, so drift of the machine touches every
contender alike; ratios of medians are the figures.

    bench/compare_runs.py BUILD_DIR [ROUNDS] [BATCH_CLIPS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "..", "tests", "reference", "spectrogram_reference.py")
sys.path.insert(0, os.path.join(HERE, "..", "tests", "reference"))
from wav_file import wav_bytes  # noqa: E402
from timing import timed  # noqa: E402


def directory_bytes(path):
    return sum(os.path.getsize(os.path.join(path, name)) for name in os.listdir(path))


def write_clips(directory, count):
    """`count` five-second mono clips at 16 kHz, each a tone over noise."""
    os.makedirs(directory)
    rng = np.random.default_rng(5)
    t = np.arange(5 * 16000) / 16000
    for i in range(count):
        x = 8000 * np.sin(2 * np.pi * (200 + 5 * i) * t) + rng.normal(0, 800, t.size)
        with open(os.path.join(directory, f"clip{i:05d}.wav"), "wb") as f:
            f.write(wav_bytes(1, 16, 16000, np.round(x).astype("<i2"), 1))


def batch_seconds(command, clips, out):
    """Wall seconds for GNU parallel to run `command` once per clip."""
    shutil.rmtree(out, ignore_errors=True)
    script = (f"find {clips} -name '*.wav' -print0 | parallel -0 --will-cite "
              f"--jobs \"$(nproc)\" {command} {{}} 3 {out}/{{/.}} >/dev/null")
    return timed(["bash", "-c", script])[0]


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    clip_num = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    program = os.path.join(build, "sonoslice")
    with tempfile.TemporaryDirectory() as work:
        recording = os.path.join(work, "ten_minutes.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), recording, "600", "44100"],
                       check=True)
        images = os.path.join(work, "images")
        subprocess.run([program, recording, "3", images], check=True, stdout=subprocess.DEVNULL)
        assert len(os.listdir(images)) == 200
        encoded = os.path.join(work, "encoded")

        def encode_only():
            out = subprocess.run([os.path.join(build, "bench", "encode_only"), images, encoded],
                                 check=True, capture_output=True, text=True).stdout
            return float(out), 0.0, 0.0, 0

        contenders = {
            "sonoslice (default jobs)": lambda: timed([program, recording, "3",
                                                       os.path.join(work, "a")]),
            "sonoslice --jobs 1": lambda: timed([program, recording, "3",
                                                 os.path.join(work, "b"), "--jobs", "1"]),
            "reference script": lambda: timed(["/usr/bin/python3", REFERENCE, recording, "3",
                                               os.path.join(work, "c")]),
            "imwrite only, all cores": encode_only,
        }
        runs = {name: [] for name in contenders}
        for _ in range(rounds):
            for name, run in contenders.items():
                runs[name].append(run())
        byte_ratio = directory_bytes(images) / directory_bytes(encoded)

        clips = os.path.join(work, "clips")
        write_clips(clips, clip_num)
        batch = {"sonoslice": [], "reference": []}
        for _ in range(max(1, rounds // 3)):
            batch["sonoslice"].append(
                batch_seconds(f"{program} --jobs 1", clips, os.path.join(work, "bs")))
            batch["reference"].append(
                batch_seconds(f"/usr/bin/python3 {REFERENCE}", clips, os.path.join(work, "br")))

    def median(name, field):
        return statistics.median(run[field] for run in runs[name])

    print(f"cores: {os.cpu_count()}, rounds: {rounds}, 200 images of 3 s at 44.1 kHz, size 500")
    for name in contenders:
        walls = [run[0] for run in runs[name]]
        extra = ""
        if median(name, 1):
            extra = (f"  CPU {median(name, 1):6.3f} s  peak RSS {max(r[2] for r in runs[name]):6.1f}"
                     f" MiB  minor faults {median(name, 3):.0f}")
        print(f"  {name:26s} median {statistics.median(walls):6.3f} s  "
              f"(min {min(walls):.3f}, max {max(walls):.3f}){extra}")
    default = median("sonoslice (default jobs)", 0)
    print(f"1. default / reference script:      {default / median('reference script', 0):.3f}"
          "  (goal <= 0.10)")
    print(f"2. default / imwrite only:          {default / median('imwrite only, all cores', 0):.3f}"
          "  (goal <= 0.5)")
    cpu_ratio = median("sonoslice --jobs 1", 1) / median("sonoslice (default jobs)", 1)
    print(f"3. --jobs 1 / default, CPU per image: {cpu_ratio:.3f}  (goal <= 1.10)")
    print(f"4. bytes / imwrite's bytes:         {byte_ratio:.3f}  (goal <= 0.6)")
    rate = {name: clip_num / statistics.median(values) for name, values in batch.items()}
    print(f"5. batch of {clip_num} five-second mono clips, GNU parallel: sonoslice "
          f"{rate['sonoslice']:.1f} files/s, reference {rate['reference']:.1f} files/s, "
          f"ratio {rate['sonoslice'] / rate['reference']:.1f}")


if __name__ == "__main__":
    main()
