"""Whole runs of this build against earlier binaries, side by side in one go:
fresh processes, the contenders taking turns in each round (the order
reversed every other round), so that drift of a shared machine touches each
alike; the figures are medians and ratios of medians.

    bench/floor_compare.py BUILD_DIR BASELINE_BINARY BEFORE_BINARY [--quick]

BASELINE_BINARY is a build from before the colour and axis options (it knows
only the default picture), BEFORE_BINARY one with them. Cases, each against
the binaries that can run it:
- a default run: 600 s at 44.1 kHz in 3 s pictures (200), default jobs: CPU
  per picture and peak resident set;
- --size 4000: 60 s (20 pictures), default jobs: CPU and peak resident set;
- one picture in a fresh process (3 s): CPU, what a cold start costs;
- --colormap gray and --frequency-scale mel: the default run and one picture.
CPU is user + system time of the process and its threads. --quick takes
fewer rounds, for a look while other work runs.
"""
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import timed  # noqa: E402

# name, recording, arguments after it, pictures made, rounds, contenders
# ("all" or "options": the baseline knows no options), goals against the
# baseline (CPU ratio) and in MiB of peak resident set for this build.
CASES = [
    ("default run", "ten", ["3"], 200, 7, "all", 0.85, 25.0),
    ("--size 4000", "min", ["3", "--size", "4000"], 20, 3, "all", 0.9, None),
    ("one picture", "one", ["3"], 1, 41, "all", 1.0, None),
    ("gray, default run", "ten", ["3", "--colormap", "gray"], 200, 5, "options", None, None),
    ("gray, one picture", "one", ["3", "--colormap", "gray"], 1, 41, "options", None, None),
    ("mel, default run", "ten", ["3", "--frequency-scale", "mel"], 200, 5, "options", None,
     None),
    ("mel, one picture", "one", ["3", "--frequency-scale", "mel"], 1, 41, "options", None, None),
]
RECORDINGS = {"ten": 600, "min": 60, "one": 3}


def measure(contenders, recording, arguments, rounds, work):
    """Per contender: the CPU seconds and peak RSS (MiB) of each round."""
    cpu = {name: [] for name in contenders}
    rss = {name: [] for name in contenders}
    names = list(contenders)
    for r in range(rounds):
        for name in names if r % 2 == 0 else names[::-1]:
            out = os.path.join(work, "out-" + name.replace(" ", "-"))
            subprocess.run(["rm", "-rf", out], check=True)
            _, seconds, mib, _ = timed([contenders[name], recording] + arguments[:1] + [out] +
                                       arguments[1:])
            cpu[name].append(seconds)
            rss[name].append(mib)
    return cpu, rss


def main():
    build = os.path.abspath(sys.argv[1])
    binaries = {"baseline": os.path.abspath(sys.argv[2]), "before": os.path.abspath(sys.argv[3]),
                "this build": os.path.join(build, "sonoslice")}
    quick = "--quick" in sys.argv[4:]
    with open("/proc/loadavg") as load:
        print("load average at the start:", " ".join(load.read().split()[:3]))
    with tempfile.TemporaryDirectory() as work:
        recordings = {}
        for name, seconds in RECORDINGS.items():
            recordings[name] = os.path.join(work, name + ".wav")
            subprocess.run([os.path.join(build, "make_example_recording"), recordings[name],
                            str(seconds), "44100"], check=True)
        print(f"{'case':20} {'binary':10} {'CPU ms':>9} {'ms/picture':>10} {'x baseline':>10} "
              f"{'x before':>8} {'RSS MiB':>7}  goal")
        for name, recording, arguments, pictures, rounds, who, cpu_goal, rss_goal in CASES:
            contenders = dict(binaries)
            if who == "options":
                del contenders["baseline"]
            if quick:
                rounds = max(3, rounds // 4)
            cpu, rss = measure(contenders, recordings[recording], arguments, rounds, work)
            median = {n: statistics.median(cpu[n]) for n in contenders}
            for n in contenders:
                ratios = [f"{median[n] / median[ref]:10.3f}" if ref in median else f"{'-':>10}"
                          for ref in ("baseline", "before")]
                goal = ""
                if n == "this build":
                    if cpu_goal is not None:
                        ratio = median[n] / median["baseline"]
                        goal = f"CPU <= {cpu_goal}x: {'met' if ratio <= cpu_goal else 'MISSED'}"
                    if rss_goal is not None:
                        peak = statistics.median(rss[n])
                        goal += f", RSS <= {rss_goal}: {'met' if peak <= rss_goal else 'MISSED'}"
                print(f"{name:20} {n:10} {1000 * median[n]:9.1f} "
                      f"{1000 * median[n] / pictures:10.3f} {ratios[0]} {ratios[1][2:]} "
                      f"{statistics.median(rss[n]):7.1f}  {goal}", flush=True)
            print(f"{'':20} ({rounds} rounds)")
    with open("/proc/loadavg") as load:
        print("load average at the end:", " ".join(load.read().split()[:3]))


if __name__ == "__main__":
    main()
