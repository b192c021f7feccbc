"""write(): the program's files of one recording, in this process: the same
bytes, the same failures."""
import os
import subprocess

import numpy as np
import pytest

import sonoslice
from conftest import write as write_wav

# Keywords, and the same as the program's arguments.
CASES = {
    "pictures": ({}, []),
    "arrays with metadata": ({"format": "npy", "metadata": True, "frequency_scale": "mel",
                              "segment": 1024},
                             ["--format", "npy", "--metadata", "--frequency-scale", "mel",
                              "--segment", "1024"]),
    "legends, overview page": ({"legend": True, "index": True, "size": 160, "start": 3,
                                "number": 2},
                               ["--legend", "--index", "--size", "160", "--start", "3", "-n",
                                "2"]),
    "long-term medians": ({"long_term": "0.5:median", "segment": 512},
                          ["--long-term", "0.5:median", "--segment", "512"]),
}


def files_under(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


@pytest.mark.parametrize("case", CASES)
def test_the_programs_files_byte_for_byte(case, program, pcm_recording, tmp_path, monkeypatch):
    keywords, arguments = CASES[case]
    path, _ = pcm_recording
    (tmp_path / "program").mkdir()
    listed = subprocess.run([program, path, "3", "out"] + arguments, cwd=tmp_path / "program",
                            check=True, capture_output=True, text=True).stdout.split()
    (tmp_path / "module").mkdir()
    monkeypatch.chdir(tmp_path / "module")
    assert sonoslice.write(path, 3, "out", **keywords) == listed
    expected = files_under(tmp_path / "program" / "out")
    assert len(expected) >= 3
    assert files_under(tmp_path / "module" / "out") == expected


def test_a_file_that_cannot_be_written_is_raised_after_the_others(pcm_recording, tmp_path):
    path, _ = pcm_recording
    out = tmp_path / "out"
    (out / "from_0003_to_0006.png").mkdir(parents=True)  # in the way of a picture
    with pytest.raises(OSError, match="1 of the files not written .*from_0003_to_0006.png") as e:
        sonoslice.write(path, 3, out)
    assert e.value.written == [str(out / "from_0000_to_0003.png"),
                               str(out / "from_0006_to_0009.png")]
    # Nothing half-written is left under any name.
    assert sorted(os.listdir(out)) == ["from_0000_to_0003.png", "from_0003_to_0006.png",
                                       "from_0006_to_0009.png"]


@pytest.mark.parametrize("call, error, text", [
    (lambda p, o: sonoslice.write(p + ".missing", 3, o), FileNotFoundError, "No such file"),
    (lambda p, o: sonoslice.write(p, 3, o, max_frequency=9000), ValueError,
     "above half the recording's sample rate"),
    (lambda p, o: sonoslice.write(p, 3, o, batch=True), ValueError, "'batch' does not apply"),
    (lambda p, o: sonoslice.write("-", 3, o), ValueError, "standard input"),
], ids=["no recording", "a refused setting", "batch", "standard input"])
def test_a_refused_call_writes_nothing(call, error, text, pcm_recording, tmp_path):
    with pytest.raises(error, match=text):
        call(pcm_recording[0], str(tmp_path / "out"))
    assert not (tmp_path / "out").exists()


def test_the_programs_warnings_are_warnings(tmp_path):
    short = write_wav(tmp_path / "short.wav", np.zeros((8000, 1), dtype=np.int16), rate=8000)
    with pytest.warns(UserWarning, match="no whole 3-second window"):
        assert sonoslice.write(short, 3, tmp_path / "out") == []
