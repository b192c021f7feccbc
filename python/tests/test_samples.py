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
