#!/usr/bin/python3
"""Kills runs with SIGKILL at several moments and checks that every picture
under a final name decodes whole, then that the next run into the same
directory completes, leaves no temporary file behind and gives the same
pictures as a run never interrupted.

    kill_safety.py BUILD_DIR
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

import cv2

PNG_END = b"\x00\x00\x00\x00IEND\xaeB`\x82"
SIZE = 300


def check_whole(directory):
    """Every picture under a final name is a complete PNG that decodes."""
    for name in os.listdir(directory):
        if not name.startswith("from_"):
            continue
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            data = f.read()
        picture = cv2.imread(path, cv2.IMREAD_UNCHANGED)
        if not data.endswith(PNG_END) or picture is None or picture.shape != (SIZE, SIZE, 3):
            sys.exit(f"kill_safety: {path} is not a whole picture")


def contents(directory):
    result = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            result[name] = f.read()
    return result


def main():
    build = os.path.abspath(sys.argv[1])
    program = os.path.join(build, "sonoslice")
    with tempfile.TemporaryDirectory() as work:
        recording = os.path.join(work, "rec.wav")
        subprocess.run([os.path.join(build, "make_example_recording"), recording, "300"],
                       check=True)
        command = [program, recording, "3"]
        options = ["--size", str(SIZE)]

        clean = os.path.join(work, "clean")
        began = time.monotonic()
        subprocess.run(command + [clean] + options, check=True, stdout=subprocess.DEVNULL)
        duration = time.monotonic() - began

        killed = os.path.join(work, "killed")
        temporaries_seen = 0
        for fraction in (0.02, 0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 0.95):
            run = subprocess.Popen(command + [killed] + options, stdout=subprocess.DEVNULL)
            time.sleep(duration * fraction)
            run.send_signal(signal.SIGKILL)
            run.wait()
            if os.path.isdir(killed):
                check_whole(killed)
                temporaries_seen += sum(name.startswith(".") for name in os.listdir(killed))

        # A kill rarely lands in the instant between writing a temporary file
        # and renaming it; leave one where it would be, named for a killed run.
        with open(os.path.join(killed, f".from_0003_to_0006.png.{socket.gethostname()}."
                                       f"{run.pid}.tmp"), "wb") as f:
            f.write(b"\x89PNG half")
        done = subprocess.run(command + [killed] + options, capture_output=True, text=True)
        if done.returncode != 0 or done.stderr:
            sys.exit(f"kill_safety: the run after the kills failed: {done.stderr}")
        left = [name for name in os.listdir(killed) if not name.startswith("from_")]
        if left:
            sys.exit(f"kill_safety: left behind: {left}")
        check_whole(killed)
        if contents(killed) != contents(clean):
            sys.exit("kill_safety: pictures differ from those of an uninterrupted run")
        print(f"kill_safety: ok ({len(os.listdir(clean))} pictures, run of {duration:.2f} s, "
              f"8 kills, {temporaries_seen} temporary files seen after kills)")


if __name__ == "__main__":
    main()
