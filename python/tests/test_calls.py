"""Each call as Python shows it: every keyword it takes in its signature and
help, none it refuses; and sent by name to other processes."""
import inspect
import multiprocessing
import pickle
import pydoc
import warnings

import numpy as np
import pytest

import sonoslice
from conftest import RATE, write

# Options of a run of many recordings, of runs writing files, and of a
# recording's span.
BATCH_OPTIONS = {"batch", "shard", "zero_terminated"}
FILE_RUN_OPTIONS = {"index", "skip_existing", "format", "metadata", "legend", "long_term"}
SPAN_OPTIONS = {"start", "end", "number", "jobs"}

# Each call's positional parameters, a call of it, the keywords it takes of
# those above.
CALLS = {
    "pictures": (["path", "step_seconds"], lambda path, out: (path,), SPAN_OPTIONS),
    "arrays": (["path", "step_seconds"], lambda path, out: (path,), SPAN_OPTIONS),
    "picture": (["samples", "sample_rate"], lambda path, out: (np.zeros(RATE), RATE), set()),
    "array": (["samples", "sample_rate"], lambda path, out: (np.zeros(RATE), RATE), set()),
    "write": (["path", "step_seconds", "out_dir"], lambda path, out: (path, 3, out),
              SPAN_OPTIONS | FILE_RUN_OPTIONS),
}


def keywords(call):
    return [p.name for p in inspect.signature(call).parameters.values()
            if p.kind == inspect.Parameter.KEYWORD_ONLY]


@pytest.mark.parametrize("name", CALLS)
def test_the_signature_lists_every_keyword_the_call_takes(name, pcm_recording, tmp_path):
    call = getattr(sonoslice, name)
    positionals, arguments, taken_options = CALLS[name]
    parameters = inspect.signature(call).parameters
    taken = keywords(call)
    assert [p for p in parameters if p not in taken] == positionals
    assert {"colormap", "frequency_scale", "like", "full_scale"} <= set(taken)
    options = SPAN_OPTIONS | FILE_RUN_OPTIONS | BATCH_OPTIONS
    assert options & set(taken) == taken_options
    assert all(parameters[k].default is None for k in taken)
    # Each listed keyword is one the call takes: None leaves its default.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        made = call(*arguments(pcm_recording[0], tmp_path), **dict.fromkeys(taken))
        if isinstance(made, sonoslice.Windows):
            made.close()


def first_of(made):
    if isinstance(made, sonoslice.Windows):
        with made:
            return next(made)[2]
    return made


@pytest.mark.parametrize("name", CALLS)
def test_parameters_are_taken_by_name_as_by_position(name, pcm_recording, tmp_path):
    positionals, arguments, _ = CALLS[name]
    given = arguments(pcm_recording[0], tmp_path)
    call = getattr(sonoslice, name)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        by_position = first_of(call(*given))
        by_name = first_of(call(**dict(zip(positionals, given))))
    assert np.array_equal(by_name, by_position)


def test_help_shows_the_keywords_with_the_programs_help():
    shown = pydoc.render_doc(sonoslice.arrays, renderer=pydoc.plaintext)
    assert "arrays(path, step_seconds=3, *, start=None," in shown
    assert "frequency_scale: frequency axis: linear (default), mel or log" in shown
    assert "full_scale=None, stored_scale=None, pcen=None)" in shown


def test_calls_are_sent_to_other_processes_by_name():
    for name in CALLS:
        assert pickle.loads(pickle.dumps(getattr(sonoslice, name))) is getattr(sonoslice, name)
    rng = np.random.default_rng(1)
    given = [(rng.standard_normal(RATE).astype(np.float32), RATE) for _ in range(2)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        made = pool.starmap(sonoslice.array, given)
    assert all(np.array_equal(m, sonoslice.array(*g)) for m, g in zip(made, given))


def test_warnings_point_at_the_callers_line(tmp_path):
    short = write(tmp_path / "short.wav", np.zeros((RATE, 1), dtype=np.int16))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        sonoslice.arrays(short).close()
    assert [w.filename for w in caught] == [__file__]


def test_keywords_mean_the_same_in_any_order(pcm_recording):
    """A call's keywords have no order: the preset is taken first, whichever
    keyword it is, and False turns off a switch the preset turned on."""
    path = pcm_recording[0]

    def first(**options):
        return first_of(sonoslice.arrays(path, 1, **options))

    assert np.array_equal(first(segment=512, like="viewing"), first(like="viewing", segment=512))
    assert first(like="viewing", segment=512).shape[0] == 257
    stored = first(like="torchaudio", stored_scale=True)
    assert np.array_equal(first(full_scale=False, like="torchaudio"), stored)
    assert not np.array_equal(first(like="torchaudio"), stored)
