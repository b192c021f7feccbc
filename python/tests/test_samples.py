"""picture() and array() of samples in memory: a file's window, whatever
the dtype it is held in."""
import numpy as np
import pytest

import sonoslice
from conftest import RATE


def window_of(samples, channel, start_second, seconds=3):
    return samples[start_second * RATE:(start_second + seconds) * RATE, channel]


@pytest.mark.parametrize("recording", ["pcm_recording", "float_recording"])
@pytest.mark.parametrize("options", [{}, {"full_scale": True, "frequency_scale": "mel", "segment": 1024},
                                     {"colormap": "gray", "levels": "top:60"}])
def test_samples_give_the_files_window(recording, options, request):
    path, samples = request.getfixturevalue(recording)
    _, _, file_picture = list(sonoslice.pictures(path, channel=1, size=140, **options))[1]
    _, _, file_array = list(sonoslice.arrays(path, channel=1, **options))[1]
    window = window_of(samples, 1, 3)
    np.testing.assert_array_equal(sonoslice.picture(window, RATE, size=140, **options),
                                  file_picture)
    np.testing.assert_array_equal(sonoslice.array(window, RATE, **options), file_array)


def test_each_dtype_is_on_its_own_full_scale(pcm_recording):
    """The same sound as int16, int32, float32 and float64, each on the scale
    its encoding is read in, gives one full-scale array."""
    _, samples = pcm_recording
    as_int16 = window_of(samples, 0, 0)
    scaled = {
        np.int16: as_int16,
        np.int32: as_int16.astype(np.int32) * 65536,
        np.float32: as_int16.astype(np.float32) / 32768,
        np.float64: as_int16.astype(np.float64) / 32768,
    }
    arrays = {dtype: sonoslice.array(values, RATE, full_scale=True)
              for dtype, values in scaled.items()}
    for dtype, array in arrays.items():
        np.testing.assert_array_equal(array, arrays[np.int16], err_msg=str(dtype))
    # Without full_scale the stored scale shows: 16 bits up means 20 log10(65536) dB more.
    np.testing.assert_allclose(sonoslice.array(scaled[np.int32], RATE),
                               sonoslice.array(as_int16, RATE) + 20 * np.log10(65536), atol=1e-3)


def test_samples_of_any_length_are_one_window():
    """1.5 s at 16 kHz: (24000 - 32) // 224 segments of the default layout."""
    rng = np.random.default_rng(3)
    samples = rng.standard_normal(24000).astype(np.float32)
    assert sonoslice.array(samples, RATE).shape == (129, (24000 - 32) // 224)
    strided = np.repeat(samples, 2)[::2]
    np.testing.assert_array_equal(sonoslice.array(strided, RATE), sonoslice.array(samples, RATE))
    big_endian = samples.astype(">f4")
    np.testing.assert_array_equal(sonoslice.array(big_endian, RATE),
                                  sonoslice.array(samples, RATE))


def test_samples_as_torchaudio_and_views_give_the_same_window(pcm_recording):
    """(channels, samples) as torchaudio.load gives them, with channel
    choosing; a strided view; a torch tensor: each the 1-D array's window."""
    torch = pytest.importorskip("torch")
    _, samples = pcm_recording
    window = samples[:3 * RATE].T.astype(np.float32) / 32768  # (2, N), a transposed view's copy
    for channel in (0, 1):
        expected = sonoslice.array(np.ascontiguousarray(window[channel]), RATE, channel=0)
        np.testing.assert_array_equal(sonoslice.array(window, RATE, channel=channel), expected)
        np.testing.assert_array_equal(
            sonoslice.array(torch.from_numpy(window), RATE, channel=channel), expected)
    strided = samples[:6 * RATE:2, 1]  # every other sample: a view with a stride
    np.testing.assert_array_equal(sonoslice.array(strided, RATE // 2),
                                  sonoslice.array(np.ascontiguousarray(strided), RATE // 2))


@pytest.mark.parametrize("options", [{}, {"frequency_scale": "mel", "bands": 40, "center": "reflect"},
                                     {"like": "torchaudio", "min_frequency": 300}])
def test_axes_are_what_the_metadata_file_lists(options, pcm_recording, tmp_path):
    """The rows' frequencies and the columns' times of arrays, one call away,
    as the program's metadata.json gives them, and as many as the arrays'."""
    import json
    path, _ = pcm_recording
    sonoslice.write(path, 3, str(tmp_path), format="npy", metadata=True, number=1, **options)
    listed = json.loads((tmp_path / "metadata.json").read_text())
    row_hertz, column_seconds = sonoslice.axes(path, 3, **options)
    assert row_hertz.dtype == np.float64 and column_seconds.dtype == np.float64
    np.testing.assert_array_equal(row_hertz, listed["row_hertz"])
    np.testing.assert_array_equal(column_seconds, listed["column_seconds"])
    _, _, array = next(sonoslice.arrays(path, 3, **options))
    assert array.shape == (row_hertz.size, column_seconds.size)


def test_axes_of_no_window_warn_as_arrays_do(pcm_recording):
    path, _ = pcm_recording
    with pytest.warns(UserWarning, match="nothing from second 100 on"):
        row_hertz, column_seconds = sonoslice.axes(path, 3, start=100)
    assert row_hertz.size == 0 and column_seconds.size == 0
