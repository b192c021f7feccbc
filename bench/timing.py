"""How long one command takes and what it uses, measured from a fresh helper
process so that only the command itself is counted."""
import os
import subprocess
import sys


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
