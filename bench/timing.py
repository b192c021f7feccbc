"""How long one command takes and what it uses, measured from a fresh helper
process so that only the command itself is counted."""
import os
import statistics
import subprocess
import sys
import tempfile


def timed(command, stdin=None):
    """Wall seconds, CPU seconds (user + system), peak RSS (MiB) and minor page
    faults of `command`, its standard input read from the file `stdin`."""
    probe = ("import resource, subprocess, sys, time; t = time.monotonic(); "
             "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, "
             "stdin=sys.stdin); "
             "u = resource.getrusage(resource.RUSAGE_CHILDREN); "
             "print(time.monotonic() - t, u.ru_utime + u.ru_stime, u.ru_maxrss, u.ru_minflt)")
    with open(stdin or os.devnull, "rb") as source:
        out = subprocess.run([sys.executable, "-c", probe] + command, check=True, stdin=source,
                             capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1]), int(out[2]) / 1024.0, int(out[3])


def alternate_per_window(build, options_by_name, rounds, seconds, baseline=None):
    """Alternating --jobs 1 runs over one synthesised recording of `seconds`
    seconds at 44.1 kHz, step 3: for each name, the CPU seconds per window of
    every round and the bytes per file written. With `baseline`, that binary's
    default run alternates with the others as "baseline binary, default"."""
    program = os.path.join(build, "sonoslice")
    runs = {name: (program, options) for name, options in options_by_name.items()}
    if baseline:
        runs["baseline binary, default"] = (baseline, [])
    window_num = seconds // 3
    cpu = {name: [] for name in runs}
    size = {}
    with tempfile.TemporaryDirectory() as work:
        recording = os.path.join(work, "recording.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), recording, str(seconds),
                        "44100"], check=True)
        for _ in range(rounds):
            for i, (name, (binary, options)) in enumerate(runs.items()):
                out = os.path.join(work, f"out{i}")
                cpu[name].append(timed([binary, recording, "3", out, "--jobs", "1"] + options)[1]
                                 / window_num)
                files = os.listdir(out)
                assert len(files) == window_num, (name, len(files))
                size[name] = sum(os.path.getsize(os.path.join(out, f)) for f in files) / len(files)
    return window_num, cpu, size


def compare_with_plain(build, analyses, contenders, goal, rounds, seconds):
    """Prints, for each analysis of `analyses` (name: options) and windows of
    3 s and of 30 s, the CPU per window of each of `contenders` (name:
    options; "plain" the picture they are held to) in alternating --jobs 1
    runs over one synthesised recording of `seconds` seconds at 44.1 kHz, and
    its ratio of medians to the plain picture's against `goal` (contenders
    `goal(name)` gives: a ratio, or None where none is held)."""
    program = os.path.join(build, "sonoslice")
    width = max(len(name) for name in contenders) + 2
    print(f"a {seconds}-s recording at 44.1 kHz, pictures of 500 x 500, --jobs 1, "
          f"medians of {rounds} alternating runs")
    print(f"{'analysis':18} {'window':>6} {'contender':{width}} {'CPU ms/window':>13} "
          f"{'x plain':>8}  goal")
    with tempfile.TemporaryDirectory() as work:
        recording = os.path.join(work, "recording.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), recording, str(seconds),
                        "44100"], check=True)
        for analysis, analysis_options in analyses.items():
            for step in (3, 30):
                window_num = seconds // step
                cpu = {name: [] for name in contenders}
                for _ in range(rounds):
                    for i, (name, options) in enumerate(contenders.items()):
                        out = os.path.join(work, f"out{i}")
                        command = [program, recording, str(step), out, "--jobs", "1"]
                        cpu[name].append(timed(command + analysis_options + options)[1] /
                                         window_num)
                base = statistics.median(cpu["plain"])
                for name, times in cpu.items():
                    ratio = statistics.median(times) / base
                    held = goal(name)
                    verdict = f"<= {held} {'met' if ratio <= held else 'MISSED'}" if held else ""
                    print(f"{analysis:18} {step:>4} s {name:{width}} "
                          f"{statistics.median(times) * 1000:13.2f} {ratio:8.2f}  {verdict}")


def bench_arguments(default_seconds):
    """BUILD [ROUNDS [SECONDS [BASELINE]]] from the command line: the build
    folder, alternating rounds (7), the recording's seconds and a baseline
    binary to compare with (none)."""
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else default_seconds
    baseline = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
    return build, rounds, seconds, baseline
