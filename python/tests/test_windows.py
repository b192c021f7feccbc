"""pictures() and arrays() hold the program's files to the pixel and the
float, for a table of options, at any number of jobs."""
import subprocess

import numpy as np
import pytest

import sonoslice
from conftest import decoded_png, program_files, write

# Module options and the same as the program's arguments.
PICTURE_CASES = {
    "default": ({}, []),
    "grey": ({"colormap": "gray", "size": 160}, ["--colormap", "gray", "--size", "160"]),
    "viridis top:80": ({"colormap": "viridis", "levels": "top:80", "size": 200},
                       ["--colormap", "viridis", "--levels", "top:80", "--size", "200"]),
    "mel": ({"frequency_scale": "mel", "segment": 1024, "bands": 64, "size": 180},
            ["--frequency-scale", "mel", "--segment", "1024", "--bands", "64", "--size", "180"]),
    "second channel": ({"channel": 1, "size": 150}, ["--channel", "1", "--size", "150"]),
    "start, end, full scale": ({"start": 2, "end": 9, "full_scale": True, "size": 150,
                                "levels": "-100:0"},
                               ["--start", "2", "--end", "9", "--full-scale", "--size", "150",
                                "--levels", "-100:0"]),
    "pcen, mel, levels": ({"pcen": True, "like": "librosa", "levels": "0.2:1.5", "start": 2,
                           "size": 128},
                          ["--pcen", "--like", "librosa", "--levels", "0.2:1.5", "--start", "2",
                           "--size", "128"]),
    "background, mel, levels": ({"background": "median", "frequency_scale": "mel",
                                 "segment": 1024, "levels": "3:30", "start": 2, "size": 128},
                                ["--background", "median", "--frequency-scale", "mel",
                                 "--segment", "1024", "--levels", "3:30", "--start", "2",
                                 "--size", "128"]),
}

ARRAY_CASES = {
    "npy": ({}, []),
    "mel": ({"frequency_scale": "mel", "segment": 1024}, ["--frequency-scale", "mel",
                                                          "--segment", "1024"]),
    "second channel, full scale": ({"channel": 1, "full_scale": True},
                                   ["--channel", "1", "--full-scale"]),
    "start, log axis, range": ({"start": 4, "frequency_scale": "log", "bands": 40,
                                "segment": 1024, "min_frequency": 100, "max_frequency": 6000.5},
                               ["--start", "4", "--frequency-scale", "log", "--bands", "40",
                                "--segment", "1024", "--min-frequency", "100",
                                "--max-frequency", "6000.5"]),
    "pcen, parameters, lead-in, start": ({"pcen": True, "pcen_parameters": "0.9:1:0.3:0.5:1e-4",
                                          "pcen_lead_in": 1.5, "start": 3},
                                         ["--pcen", "--pcen-parameters", "0.9:1:0.3:0.5:1e-4",
                                          "--pcen-lead-in", "1.5", "--start", "3"]),
    "background p10, start": ({"background": "p10", "start": 3},
                              ["--background", "p10", "--start", "3"]),
}


@pytest.mark.parametrize("case", PICTURE_CASES)
def test_pictures_are_the_program_pngs(case, program, pcm_recording, tmp_path):
    options, arguments = PICTURE_CASES[case]
    path, _ = pcm_recording
    expected = program_files(program, path, tmp_path, arguments + ["--jobs", "2"])
    got = list(sonoslice.pictures(path, 3, **options))
    assert [(s, e) for s, e, _ in got] == [(s, e) for s, e, _ in expected]
    for (_, _, picture), (_, _, png) in zip(got, expected):
        pixels = decoded_png(png)
        assert picture.dtype == np.uint8 and picture.flags.c_contiguous
        assert picture.shape == pixels.shape
        np.testing.assert_array_equal(picture, pixels)


@pytest.mark.parametrize("case", ARRAY_CASES)
def test_arrays_are_the_program_npy_files(case, program, pcm_recording, tmp_path):
    options, arguments = ARRAY_CASES[case]
    path, _ = pcm_recording
    expected = program_files(program, path, tmp_path, arguments + ["--format", "npy"])
    got = list(sonoslice.arrays(path, **options))
    assert [(s, e) for s, e, _ in got] == [(s, e) for s, e, _ in expected]
    for (_, _, array), (_, _, npy) in zip(got, expected):
        stored = np.load(npy)
        assert array.dtype == np.float32 and array.shape == stored.shape
        np.testing.assert_array_equal(array, stored)


@pytest.mark.parametrize("encoder", [["lame", "--quiet"], ["oggenc", "-Q", "-o"]])
def test_compressed_audio_gives_the_program_files_in_one_decoding_pass(encoder, program,
                                                                      pcm_recording, tmp_path):
    """MP3 and Ogg Vorbis are decoded from their start, as the program does,
    whatever the jobs; their window count is known only once decoded."""
    path, _ = pcm_recording
    compressed = str(tmp_path / ("rec.mp3" if encoder[0] == "lame" else "rec.ogg"))
    subprocess.run(encoder + ([compressed, path] if encoder[0] == "oggenc" else [path, compressed]),
                   check=True)
    expected = program_files(program, compressed, tmp_path / "out", ["--format", "npy", "-s", "2"],
                             step=2)
    assert len(expected) > 1
    for jobs in (1, 2):
        windows = sonoslice.arrays(compressed, 2, start=2, jobs=jobs)
        with pytest.raises(TypeError):
            len(windows)
        got = list(windows)
        assert [(s, e) for s, e, _ in got] == [(s, e) for s, e, _ in expected]
        for (_, _, array), (_, _, npy) in zip(got, expected):
            np.testing.assert_array_equal(array, np.load(npy))


def test_a_float_recording_at_another_step(program, float_recording, tmp_path):
    path, _ = float_recording
    expected = program_files(program, path, tmp_path, ["--size", "120"], step=2)
    got = list(sonoslice.pictures(path, step_seconds=2, size=120))
    assert len(got) == len(expected) == 5
    for (_, _, picture), (_, _, png) in zip(got, expected):
        np.testing.assert_array_equal(picture, decoded_png(png))


@pytest.mark.parametrize("make", [sonoslice.pictures, sonoslice.arrays])
def test_one_job_and_two_give_the_same_windows(make, pcm_recording):
    path, _ = pcm_recording
    one = list(make(path, 1, jobs=1, size=100, segment=512))
    two = list(make(path, 1, jobs=2, size=100, segment=512))
    assert len(one) == len(two) == 10
    for (s1, e1, a1), (s2, e2, a2) in zip(one, two):
        assert (s1, e1) == (s2, e2)
        np.testing.assert_array_equal(a1, a2)


# The program's switches, by their keyword names.
SWITCHES = ["zero_terminated", "batch", "skip_existing", "full_scale", "index", "metadata",
            "legend"]


def arrays_with(path, **switch):
    return [array for _, _, array in sonoslice.arrays(path, 3, **switch)]


@pytest.mark.parametrize("switch", SWITCHES)
def test_a_switch_set_to_false_is_the_switch_left_out(switch, pcm_recording):
    """False gives what leaving the keyword out gives; a switch the module
    refuses is refused whatever its value."""
    path, _ = pcm_recording
    try:
        switched_on = arrays_with(path, **{switch: True})
    except ValueError:
        with pytest.raises(ValueError):
            arrays_with(path, **{switch: False})
        return
    left_out = arrays_with(path)
    switched_off = arrays_with(path, **{switch: False})
    assert len(switched_off) == len(left_out) == len(switched_on) == 3
    for off, out, on in zip(switched_off, left_out, switched_on):
        np.testing.assert_array_equal(off, out)
        assert not np.array_equal(on, out)  # the switch matters: the comparison means something


def test_the_window_count_is_known_before_any_is_made(pcm_recording):
    path, _ = pcm_recording
    assert len(sonoslice.arrays(path)) == 3
    assert len(sonoslice.arrays(path, 2, start=3, number=2)) == 2


def test_every_window_is_iterated_unless_a_number_is_given(tmp_path):
    """The program's default of 200 is its command line's, not an
    iterator's."""
    path = write(tmp_path / "long.wav", np.zeros((205 * 1000, 1), dtype=np.int16), rate=1000)
    assert len(sonoslice.pictures(path, 1)) == len(sonoslice.arrays(path, 1, number=None)) == 205
    assert len(sonoslice.arrays(path, 1, number=7)) == 7


def test_version_is_the_programs(program):
    import subprocess
    printed = subprocess.run([program, "--version"], check=True, capture_output=True,
                             text=True).stdout.split()
    assert printed == ["sonoslice", sonoslice.__version__]


def test_a_damaged_mp3_raises_after_the_windows_before_the_damage(pcm_recording, tmp_path):
    """The program pictures the windows after the damage too and fails;
    here the iteration raises rather than go on as if nothing were lost."""
    path, _ = pcm_recording
    compressed = tmp_path / "rec.mp3"
    subprocess.run(["lame", "--quiet", "-t", "-b", "128", "--resample", "48", path, str(compressed)],
                   check=True)
    data = bytearray(compressed.read_bytes())
    # MPEG-1 Layer III frames, walked by their headers' sizes.
    kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    frames = [0]
    while frames[-1] + 4 <= len(data) and data[frames[-1]] == 0xff:
        head = data[frames[-1]:frames[-1] + 4]
        rate = [44100, 48000, 32000][(head[2] >> 2) & 3]
        frames.append(frames[-1] + 144000 * kbps[head[2] >> 4] // rate + ((head[2] >> 1) & 1))
    middle = frames[len(frames) // 2]
    data[middle:middle + 300] = bytes(b ^ 0xff for b in data[middle:middle + 300])
    compressed.write_bytes(bytes(data))
    for jobs in (1, 2):
        got = []
        with pytest.raises(OSError, match="damaged at 00:00:0"):
            for window in sonoslice.arrays(str(compressed), 1, jobs=jobs):
                got.append(window)
        assert 0 < len(got) < 10


def test_numpy_booleans_are_switches_as_pythons_are(pcm_recording):
    """What a mask or a comparison gives (numpy.bool_) sets a switch."""
    path, _ = pcm_recording
    for value in (True, False):
        np.testing.assert_array_equal(arrays_with(path, full_scale=np.bool_(value))[0],
                                      arrays_with(path, full_scale=value)[0])
