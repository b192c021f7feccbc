#!/usr/bin/python3
"""CPU and wall time of picturing compressed recordings directly against
decoding them through ffmpeg into standard input, alternating, medians.

    bench/compressed_compare.py build/sonoslice x.mp3 x.ogg x.opus --rounds 5

Each route runs as one shell pipeline; its CPU is that of every process in
it (user + system), its wall time from start to end."""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time


def run(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("recordings", nargs="+")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    out = tempfile.mkdtemp()
    try:
        for recording in args.recordings:
            routes = {
                "direct": f"{args.program} {recording} 3 {out}/direct",
                "pipe": f"ffmpeg -loglevel error -i {recording} -f wav - | "
                f"{args.program} - 3 {out}/pipe",
            }
            times = {name: [] for name in routes}
            for _ in range(args.rounds):
                for name, command in routes.items():
                    shutil.rmtree(f"{out}/{name}", ignore_errors=True)
                    times[name].append(run(command))
            cpu = {name: statistics.median(t[0] for t in times[name]) for name in routes}
            wall = {name: statistics.median(t[1] for t in times[name]) for name in routes}
            print(f"{os.path.basename(recording)}: direct {cpu['direct']:.2f} s CPU, "
                  f"{wall['direct']:.2f} s wall; pipe {cpu['pipe']:.2f} s CPU, "
                  f"{wall['pipe']:.2f} s wall; CPU ratio {cpu['direct'] / cpu['pipe']:.2f}, "
                  f"wall ratio {wall['direct'] / wall['pipe']:.2f}")
    finally:
        shutil.rmtree(out)


if __name__ == "__main__":
    main()
