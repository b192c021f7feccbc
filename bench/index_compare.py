#!/usr/bin/python3
"""What --index costs a batch: one `sonoslice --batch` run over RECORDINGS
recordings of WINDOWS one-second windows each (2,000 pictures by default),
with and without --index, alternating, on every core; medians of wall and
CPU time and their ratio. The goal: pages cost under 2% of the run.

The recordings are hard links to one synthesised recording (22.05 kHz), so
that each has its own name and folder but the bench needs no more disk than
one; the page's player reaches each through its own name.

    bench/index_compare.py BUILD_DIR [--recordings 200] [--windows 10] [--rounds 5]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import timed  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--recordings", type=int, default=200)
    parser.add_argument("--windows", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    program = os.path.join(args.build, "sonoslice")
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.wav")
        subprocess.run([os.path.join(args.build, "make_example_recording"), source,
                        str(args.windows), "22050"], check=True)
        names = []
        for i in range(args.recordings):
            name = os.path.join(work, "recordings", f"set{i % 10}", f"rec{i:04d}.wav")
            os.makedirs(os.path.dirname(name), exist_ok=True)
            os.link(source, name)
            names.append(name)
        listing = os.path.join(work, "list")
        with open(listing, "w") as f:
            f.write("".join(name + "\n" for name in names))
        runs = {"without --index": [], "with --index": ["--index"]}
        wall = {name: [] for name in runs}
        cpu = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, options in runs.items():
                out = os.path.join(work, "out")
                subprocess.run(["rm", "-rf", out], check=True)
                w, c, _, _ = timed([program, "--batch", listing, "1", out] + options)
                wall[name].append(w)
                cpu[name].append(c)
                pages = sum(1 for _, _, files in os.walk(out) if "index.html" in files)
                assert pages == (args.recordings + 1 if options else 0), (name, pages)
    pictures = args.recordings * args.windows
    print(f"{args.recordings} recordings x {args.windows} windows = {pictures} pictures, "
          f"{args.rounds} rounds alternating, medians:")
    for name in runs:
        print(f"  {name:16} wall {statistics.median(wall[name]):7.3f} s   "
              f"CPU {statistics.median(cpu[name]):7.3f} s")
    base, index = (statistics.median(wall[n]) for n in runs)
    base_cpu, index_cpu = (statistics.median(cpu[n]) for n in runs)
    print(f"  ratio with/without: wall {index / base:.3f}, CPU {index_cpu / base_cpu:.3f} "
          f"(goal: pages under 2% of the run, a ratio below 1.02)")


if __name__ == "__main__":
    main()
