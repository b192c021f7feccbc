#!/usr/bin/python3
"""Kills a batch with SIGKILL midway, runs it again with --skip-existing, and
checks that the pictures made before the kill are not made again (same
inode, same modification time), that the second run lists every picture of
the batch, that no temporary file remains, and that the pictures equal those
of a batch never interrupted.

    batch_resume.py BUILD_DIR
"""
import fcntl
import os
import signal
import socket
import subprocess
import sys
import tempfile

RECORDINGS = 12
SECONDS = 30
STEP = "3"
SIZE = "300"
# Output directories whose names make each listed line long, so that the few
# lines a one-page pipe holds are far fewer than the batch's pictures.
CLEAN = "clean-" + "c" * 120
KILLED = "killed-" + "k" * 119


def pictures(directory):
    """Every file under `directory`: its relative path, its bytes and identity."""
    found = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            status = os.stat(path)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory)] = (f.read(), status.st_ino,
                                                           status.st_mtime_ns)
    return found


def fail(message):
    sys.exit("batch_resume: " + message)


def main():
    build = os.path.abspath(sys.argv[1])
    program = os.path.join(build, "sonoslice")
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        listed = []
        for i in range(RECORDINGS):
            path = os.path.join("rec", f"part {i % 3}", f"take{i:02}.wav")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            subprocess.run([os.path.join(build, "make_example_recording"), path,
                            str(SECONDS + i)], check=True)
            listed.append(path)
        with open("list", "w") as f:
            f.write("\n".join(listed) + "\n")
        command = [program, "--batch", "list", STEP, "--size", SIZE, "--jobs", "2"]

        clean = subprocess.run(command + [CLEAN], check=True, capture_output=True, text=True)
        expected = clean.stdout.replace(CLEAN + "/", KILLED + "/")

        # Killed once a third of the listing is read. A picture is listed
        # once written, and the listing waits for the pipe, so the run is
        # then at most the pipe's few lines and one picture ahead, however
        # slowly this script is scheduled.
        read_end, write_end = os.pipe()
        fcntl.fcntl(read_end, fcntl.F_SETPIPE_SZ, 4096)
        run = subprocess.Popen(command + [KILLED], stdout=write_end)
        os.close(write_end)
        with os.fdopen(read_end, "r") as listing:
            for _ in range(expected.count("\n") // 3):
                listing.readline()
            run.send_signal(signal.SIGKILL)
            run.wait()
        before = {name: found for name, found in pictures(KILLED).items()
                  if not os.path.basename(name).startswith(".")}
        if not before or len(before) >= expected.count("\n"):
            fail(f"the kill left {len(before)} pictures: not midway")
        # What a run killed while writing leaves: a temporary file nobody
        # holds a lock on, beside the first and the last recording's pictures.
        host = socket.gethostname().replace("/", "_")
        for recording in (listed[0], listed[-1]):
            folder = os.path.join(KILLED, os.path.splitext(recording)[0])
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, f".from_0000_to_0003.png.{host}.1.tmp"), "wb") as f:
                f.write(b"half a picture")

        resumed = subprocess.run(command + [KILLED, "--skip-existing"], capture_output=True,
                                 text=True)
        if resumed.returncode != 0 or resumed.stderr:
            fail(f"the second run ended with {resumed.returncode}: {resumed.stderr}")
        if resumed.stdout != expected:
            fail("the second run did not list every picture in order")
        after = pictures(KILLED)
        left = [name for name in after if os.path.basename(name).startswith(".")]
        if left:
            fail(f"temporary files remain: {left}")
        for name, (_, inode, mtime) in before.items():
            if after[name][1:] != (inode, mtime):
                fail(f"{name} was made again")
        made = {name: found[0] for name, found in after.items()}
        if made != {name: found[0] for name, found in pictures(CLEAN).items()}:
            fail("the resumed batch differs from one never interrupted")
        print(f"batch_resume: {len(before)} of {len(made)} pictures kept from the killed run")


if __name__ == "__main__":
    main()
