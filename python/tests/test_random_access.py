"""One window of a file at a start, and window counts, without an iterator:
what the iterator gives at that start, and what its length says."""
import subprocess

import numpy as np
import pytest

import sonoslice

OPTIONS = {
    "linear": {},
    "mel": {"frequency_scale": "mel", "segment": 1024, "size": 128},
    "torchaudio": {"like": "torchaudio"},
    # Its smoother runs over the frames before the start, read or decoded.
    "pcen": {"like": "librosa", "pcen": True},
    # Its background takes frames around the window, read or decoded.
    "background": {"background": "mean"},
}


@pytest.fixture(scope="module")
def recordings(pcm_recording, tmp_path_factory):
    """The 10-second recording as WAV and as MP3."""
    path, _ = pcm_recording
    mp3 = str(tmp_path_factory.mktemp("mp3") / "rec.mp3")
    subprocess.run(["lame", "--quiet", path, mp3], check=True)
    return {"wav": path, "mp3": mp3}


@pytest.mark.parametrize("source", ["wav", "mp3"])
@pytest.mark.parametrize("options", OPTIONS)
@pytest.mark.parametrize("kind", ["picture", "array"])
def test_a_window_at_a_start_is_the_iterators(kind, options, source, recordings):
    path = recordings[source]
    keywords = OPTIONS[options]
    at = getattr(sonoslice, kind + "_at")
    iterate = getattr(sonoslice, kind + "s")
    for start in (0, 4, 7):
        window = at(path, start, **keywords)
        begin, end, expected = next(iterate(path, start=start, number=1, **keywords))
        assert (begin, end) == (start, start + 3)
        assert window.dtype == expected.dtype
        np.testing.assert_array_equal(window, expected)
    assert at(path, 2, 4, **keywords).shape == next(iterate(path, 4, start=2, **keywords))[2].shape


@pytest.mark.parametrize("source", ["wav", "mp3"])
def test_the_count_is_what_the_iterator_gives(source, recordings):
    path = recordings[source]
    for step, keywords in [(3, {}), (1, {"start": 2, "end": 9}), (2, {"number": 2}),
                           (3, {"start": 20})]:
        assert sonoslice.count(path, step, **keywords) == \
            len(list(sonoslice.arrays(path, step, segment=512, **keywords)))


@pytest.mark.parametrize("call, error, text", [
    (lambda p: sonoslice.array_at(p, 8), IndexError, "no whole 3-second window from second 8"),
    (lambda p: sonoslice.picture_at(p, 1.5), TypeError, "start_second must be a whole number"),
    (lambda p: sonoslice.picture_at(p, True), TypeError, "start_second must be a whole number"),
    (lambda p: sonoslice.array_at(p, -1), ValueError, "start second must not be negative"),
    (lambda p: sonoslice.array_at(p, 0, number=2), ValueError, "'number' does not apply"),
    (lambda p: sonoslice.array_at(p, 0, start=2), ValueError, "'start' does not apply"),
    (lambda p: sonoslice.count(p, jobs=2), ValueError, "'jobs' does not apply"),
    (lambda p: sonoslice.count(p + ".missing"), FileNotFoundError, "No such file"),
], ids=["past the end", "a start that is not whole", "a start of True", "a negative start",
        "number", "start", "jobs to count", "no recording"])
def test_refusals(call, error, text, recordings):
    with pytest.raises(error, match=text):
        call(recordings["wav"])


def test_a_stream_that_ends_inside_the_window(recordings):
    with pytest.raises(IndexError, match="ends before second 12: no window from second 9"):
        sonoslice.array_at(recordings["mp3"], 9)
