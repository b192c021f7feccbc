"""Settings, recordings and reads that fail: Python exceptions with the
program's own messages, the windows before a failing read first."""
import os
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import sonoslice
from conftest import RATE, synthesised, write

SAMPLES = np.zeros(RATE, dtype=np.float32)

# call, exception, text its message holds
CASES = {
    "unknown colour map": (lambda p: sonoslice.pictures(p, colormap="sepia"), ValueError,
                           "argument --colormap: unknown colour map 'sepia'"),
    "malformed levels": (lambda p: sonoslice.arrays(p, levels="-10:-20"), ValueError,
                         "--levels"),
    "channel not there": (lambda p: sonoslice.pictures(p, channel=2), ValueError,
                          "channel 2 is not in the recording: it has 2 channels (0 to 1)"),
    "step of 0": (lambda p: sonoslice.arrays(p, 0), ValueError,
                  "seconds per image must be at least 1, got 0"),
    "maximum above half the rate": (lambda p: sonoslice.arrays(p, max_frequency=9000),
                                    ValueError, "above half the recording's sample rate"),
    "a value that is not whole": (lambda p: sonoslice.pictures(p, size=2.5), ValueError,
                                  "--size"),
    "an option for files": (lambda p: sonoslice.pictures(p, batch=True), ValueError,
                            "'batch' does not apply here"),
    "a legend around the pixels": (lambda p: sonoslice.pictures(p, legend=True), ValueError,
                                   "'legend' does not apply here"),
    "format": (lambda p: sonoslice.pictures(p, format="npy"), ValueError,
               "'format' does not apply here"),
    "a long-term spectrogram": (lambda p: sonoslice.arrays(p, long_term="60:median"),
                                ValueError, "'long_term' does not apply here: write()"),
    "an unknown keyword": (lambda p: sonoslice.arrays(p, colour="jet"), TypeError,
                           "unexpected keyword argument 'colour'"),
    "an abbreviation": (lambda p: sonoslice.arrays(p, col="jet"), TypeError,
                        "unexpected keyword argument 'col'"),
    "a misspelt keyword": (lambda p: sonoslice.arrays(p, colourmap="jet"), TypeError,
                           "unexpected keyword argument 'colourmap' (did you mean 'colormap'?)"),
    "a misspelt parameter": (lambda p: sonoslice.picture(SAMPLES, samplerate=RATE), TypeError,
                             "picture() got an unexpected keyword argument 'samplerate' "
                             "(did you mean 'sample_rate'"),
    "a misspelt folder": (lambda p: sonoslice.write(p, 3, outdir="x"), TypeError,
                          "write() got an unexpected keyword argument 'outdir' "
                          "(did you mean 'out_dir'?)"),
    "a misspelt step": (lambda p: sonoslice.array_at(p, 0, step_second=2), TypeError,
                        "array_at() got an unexpected keyword argument 'step_second' "
                        "(did you mean 'step_seconds'?)"),
    "a start for one window": (lambda p: sonoslice.picture_at(p, start=1), ValueError,
                               "'start' does not apply here: the window's start is start_second"),
    "a missing parameter": (lambda p: sonoslice.array(SAMPLES), TypeError,
                            "array() missing required argument 'sample_rate'"),
    "a parameter twice": (lambda p: sonoslice.picture(SAMPLES, RATE, sample_rate=RATE), TypeError,
                          "picture() got multiple values for argument 'sample_rate'"),
    "too many positionals": (lambda p: sonoslice.count(p, 3, 4), TypeError,
                             "count() takes from 1 to 2 positional arguments but 3 were given"),
    "a list for a number": (lambda p: sonoslice.arrays(p, size=[64]), TypeError,
                            "'size' takes a whole number, got [64] (list)"),
    "a dict for text": (lambda p: sonoslice.pictures(p, levels={"top": 60}), TypeError,
                        "'levels' takes a str or a number, got {'top': 60} (dict)"),
    "a switch given a value": (lambda p: sonoslice.arrays(p, full_scale="yes"), TypeError,
                               "'full_scale' is True or False"),
    "a value given True": (lambda p: sonoslice.arrays(p, size=True), TypeError,
                           "'size' takes a value"),
    "a path with a NUL byte": (lambda p: sonoslice.arrays(p + "\0x"), ValueError,
                               "embedded null byte"),
    "an output folder with a NUL byte": (lambda p: sonoslice.write(p, 1, os.path.dirname(p) + "/out\0x"), ValueError,
                                         "embedded null byte"),
    "a negative number of windows": (lambda p: sonoslice.pictures(p, number=-1), ValueError,
                                     "number must be at least 1, got -1"),
    "no windows": (lambda p: sonoslice.arrays(p, 1, number=0), ValueError,
                   "number must be at least 1, got 0"),
    "no files": (lambda p: sonoslice.write(p, 1, os.path.dirname(p) + "/out", number=0), ValueError,
                 "number must be at least 1, got 0"),
    "standard input": (lambda p: sonoslice.arrays("-"), ValueError, "standard input"),
    "no such file": (lambda p: sonoslice.arrays(p + ".missing"), FileNotFoundError,
                     ".missing': No such file or directory"),
    "a directory": (lambda p: sonoslice.arrays(os.path.dirname(p)), IsADirectoryError,
                    "it is a directory"),
    "not a recording": (lambda p: sonoslice.arrays(p + ".txt"), ValueError,
                        ".txt'"),
    "samples in three dimensions": (lambda p: sonoslice.array(np.zeros((1, 2, 100)), RATE),
                                    ValueError, "1-D array or (channels, samples)"),
    "samples as (samples, channels)": (
        lambda p: sonoslice.array(np.zeros((RATE, 2), dtype=np.float32), RATE), ValueError,
        "must be (channels, samples), got 16000 channels: transpose them"),
    "a short clip as (samples, channels)": (
        lambda p: sonoslice.array(np.zeros((960, 2), dtype=np.float32), RATE), ValueError,
        "must be (channels, samples), got 960 channels: transpose them"),
    "samples that are text": (lambda p: sonoslice.array("abc", RATE), TypeError,
                              "int16, int32, float32 or float64, got <U3"),
    "samples that are no array": (lambda p: sonoslice.array(object(), RATE), TypeError,
                                  "got object"),
    "samples of int64": (lambda p: sonoslice.array(np.zeros(100, dtype=np.int64), RATE),
                         TypeError, "int16, int32, float32 or float64, got int64"),
    "no samples": (lambda p: sonoslice.picture(np.zeros(0, dtype=np.int16), RATE), ValueError,
                   "at least one sample"),
    "a rate of 0": (lambda p: sonoslice.array(SAMPLES, 0), ValueError,
                    "sample_rate must be between 1"),
    "a rate that is not whole": (lambda p: sonoslice.array(SAMPLES, 16000.0), TypeError,
                                 "sample_rate must be a whole number of Hz, got 16000.0"),
    "a start for samples": (lambda p: sonoslice.array(SAMPLES, RATE, start=1), ValueError,
                            "'start' does not apply here"),
    "a second channel of samples": (lambda p: sonoslice.array(SAMPLES, RATE, channel=1),
                                    ValueError, "channel 1 is not in the recording"),
    "a range with no bin for samples": (
        lambda p: sonoslice.array(SAMPLES[:100], RATE, min_frequency=10, max_frequency=100),
        ValueError, "hold no frequency bin"),
}


@pytest.fixture(scope="module")
def recording(tmp_path_factory):
    folder = tmp_path_factory.mktemp("errors")
    path = write(folder / "rec.wav", np.round(synthesised(4) * 32767).astype(np.int16))
    (folder / "rec.wav.txt").write_text("no recording here\n")
    return path


@pytest.mark.parametrize("case", CASES)
def test_refusals_raise_with_the_programs_message(case, recording):
    call, exception, text = CASES[case]
    with pytest.raises(exception) as raised:
        call(recording)
    assert text in str(raised.value)


def test_a_read_that_fails_ends_after_the_windows_before_it(tmp_path):
    path = write(tmp_path / "cut.wav", np.round(synthesised(12) * 32767).astype(np.int16))
    windows = sonoslice.arrays(path, jobs=2)
    assert len(windows) == 4
    # Nothing is read before the first window is asked for: the file now
    # ends in the third window.
    os.truncate(path, 44 + 7 * RATE * 4)
    got = []
    with pytest.raises(OSError, match="cut.wav"):
        for start, _, _ in windows:
            got.append(start)
    assert got == [0, 3]


def test_a_recording_too_short_warns_and_gives_nothing(tmp_path):
    path = write(tmp_path / "short.wav", np.zeros((RATE, 1), dtype=np.int16))
    with pytest.warns(UserWarning, match="no whole 3-second window"):
        windows = sonoslice.pictures(path)
    assert len(windows) == 0 and list(windows) == []


def test_settings_in_range_warn_of_nothing(recording):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(list(sonoslice.arrays(recording, frequency_scale="mel", segment=1024))) == 1


def threads_of_this_process():
    return len(os.listdir("/proc/self/task"))


def test_breaking_out_stops_the_workers_and_bounds_what_is_made_ahead(tmp_path):
    """A 60-window recording: after one window taken, at most two windows
    per worker are made ahead however long the consumer waits; closing ends
    the workers' threads at once."""
    path = write(tmp_path / "long.wav", np.round(synthesised(60) * 32767).astype(np.int16))
    before = threads_of_this_process()
    windows = sonoslice.arrays(path, 1, jobs=2, number=60)
    next(windows)
    assert threads_of_this_process() > before
    time.sleep(0.5)
    # What was made ahead before the file was cut short is all that is still
    # whole: the taken window, and four more (two per worker).
    os.truncate(path, 44 + 2 * RATE * 4)
    whole = 1
    with pytest.raises(OSError):
        for _ in windows:
            whole += 1
    assert whole <= 1 + 4
    assert threads_of_this_process() == before

    windows = sonoslice.arrays(write(tmp_path / "again.wav",
                                     np.round(synthesised(60) * 32767).astype(np.int16)),
                               1, jobs=2, number=60)
    for _ in windows:
        break
    windows.close()
    assert threads_of_this_process() == before
    assert list(windows) == []
    with sonoslice.pictures(path.replace("long", "again"), 1, jobs=2) as held:
        next(held)
    assert threads_of_this_process() == before
    for _ in sonoslice.pictures(path.replace("long", "again"), 1, jobs=2):
        break  # the iterator goes with the loop
    assert threads_of_this_process() == before


def test_other_threads_run_while_a_window_is_made(pcm_recording):
    """The interpreter is not held while a window is made and awaited: a
    thread ticks through one call that makes a costly window (every sample
    a segment's start)."""
    path, _ = pcm_recording
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    windows = sonoslice.arrays(path, 10, jobs=1, segment=64, overlap=63)
    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        time.sleep(0.01)
        before = len(ticks)
        next(windows)
        during = len(ticks) - before
    finally:
        stop.set()
        ticker.join()
    assert during >= 3


def test_a_forked_copy_refuses_to_iterate(pcm_recording):
    """A data loader's worker forked while the parent iterates: its copy of
    the iterator has no workers, and says so rather than wait for them."""
    path, _ = pcm_recording
    windows = sonoslice.arrays(path, 1, jobs=2)
    next(windows)
    child = os.fork()
    if child == 0:
        status = 1
        try:
            next(windows)
        except ValueError as refusal:
            status = 0 if "another process" in str(refusal) else 1
        del windows
        os._exit(status)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        done, status = os.waitpid(child, os.WNOHANG)
        if done:
            break
        time.sleep(0.05)
    else:
        os.kill(child, 9)
        os.waitpid(child, 0)
        pytest.fail("the forked copy hung")
    assert os.waitstatus_to_exitcode(status) == 0
    assert len(list(windows)) == 9  # the parent's go on


def test_ctrl_c_ends_one_long_window_while_it_is_made():
    """Fails when the signal is seen only once the window is done."""
    samples = np.random.default_rng(3).standard_normal(120 * RATE).astype(np.float32)
    started = time.monotonic()
    sonoslice.array(samples, RATE, hop=8)
    whole = time.monotonic() - started
    interrupt = threading.Timer(whole / 10, lambda: os.kill(os.getpid(), signal.SIGINT))
    made = []
    started = time.monotonic()
    interrupt.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            made.append(sonoslice.array(samples, RATE, hop=8))
    finally:
        interrupt.cancel()
    assert made == [] and time.monotonic() - started < whole / 2


# What the child runs: each call lasts seconds on an hour of Opus unless it
# is interrupted.
INTERRUPTED_CHILD = """
import signal, sys
import sonoslice
signal.signal(signal.SIGINT, signal.default_int_handler)
call, path, out = sys.argv[1:]
calls = {
    "write": lambda: sonoslice.write(path, 60, out, number=60),
    "next(arrays())": lambda: next(sonoslice.arrays(path, start=3590, number=1)),
    "array_at": lambda: sonoslice.array_at(path, 3590),
    "count": lambda: sonoslice.count(path),
}
print("calling", flush=True)
try:
    calls[call]()
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.exit(3)
print("returned", flush=True)
"""


@pytest.fixture(scope="module")
def hour_of_opus(tmp_path_factory):
    """An hour of Ogg Opus (a minute's stream chained 60 times), which
    takes seconds to decode to its end."""
    folder = tmp_path_factory.mktemp("hour")
    minute = write(folder / "minute.wav", np.round(synthesised(60, 48000) * 32767)
                   .astype(np.int16), 48000)
    subprocess.run(["opusenc", "--quiet", "--bitrate", "6", minute, str(folder / "minute.opus")],
                   check=True)
    with open(folder / "hour.opus", "wb") as out:
        out.write((folder / "minute.opus").read_bytes() * 60)
    return str(folder / "hour.opus")


@pytest.mark.parametrize("call", ["write", "next(arrays())", "array_at", "count"])
def test_ctrl_c_ends_a_call_on_a_file_within_moments(call, hour_of_opus, tmp_path):
    """Fails when the signal is seen only once the call is done, seconds
    later; 5 s is a bound for correctness, not a measure of speed."""
    out = tmp_path / "out"
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_CHILD, call, hour_of_opus,
                              str(out)], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "calling\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        said = child.stdout.read()
        child.wait(timeout=120)
    finally:
        child.kill()
    assert (said, child.returncode) == ("interrupted\n", 3)
    assert time.monotonic() - sent < 5
    # What was written before the signal is whole, under its final name;
    # nothing half-written is left, under that name or another.
    for name in os.listdir(out) if out.exists() else []:
        assert not name.startswith(".")
        assert (out / name).read_bytes().endswith(b"IEND\xaeB`\x82")
