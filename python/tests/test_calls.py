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
from conftest import RATE

# Options that only runs writing files take, and those of a recording's span.
FILE_RUN_OPTIONS = {"batch", "index", "shard", "zero_terminated", "skip_existing", "format",
                    "metadata", "legend", "long_term"}
SPAN_OPTIONS = {"start", "end", "number", "jobs"}

CALLS = {
    "pictures": (["path", "step_seconds"], SPAN_OPTIONS),
    "arrays": (["path", "step_seconds"], SPAN_OPTIONS),
    "picture": (["samples", "sample_rate"], set()),
    "array": (["samples", "sample_rate"], set()),
}


def keywords(call):
    return [p.name for p in inspect.signature(call).parameters.values()
            if p.kind == inspect.Parameter.KEYWORD_ONLY]


@pytest.mark.parametrize("name", CALLS)
def test_the_signature_lists_every_keyword_the_call_takes(name, pcm_recording):
    call = getattr(sonoslice, name)
    positionals, span = CALLS[name]
    parameters = inspect.signature(call).parameters
    assert [p for p in parameters if p not in keywords(call)] == positionals
    taken = keywords(call)
    assert span <= set(taken)
    assert {"colormap", "frequency_scale", "like", "full_scale"} <= set(taken)
    assert not FILE_RUN_OPTIONS & set(taken)
    assert all(parameters[k].default is None for k in taken)
    # Each listed keyword is one the call takes: None leaves its default.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        first = (pcm_recording[0],) if name.endswith("s") else (np.zeros(RATE), RATE)
        made = call(*first, **dict.fromkeys(taken))
        if name.endswith("s"):
            made.close()


def test_help_shows_the_keywords_with_the_programs_help():
    shown = pydoc.render_doc(sonoslice.arrays, renderer=pydoc.plaintext)
    assert "arrays(path, step_seconds=3, *, start=None," in shown
    assert "frequency_scale: frequency axis: linear (default), mel or log" in shown
    assert "full_scale=None)" in shown


def test_calls_are_sent_to_other_processes_by_name():
    for name in CALLS:
        assert pickle.loads(pickle.dumps(getattr(sonoslice, name))) is getattr(sonoslice, name)
    rng = np.random.default_rng(1)
    given = [(rng.standard_normal(RATE).astype(np.float32), RATE) for _ in range(2)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        made = pool.starmap(sonoslice.array, given)
    assert all(np.array_equal(m, sonoslice.array(*g)) for m, g in zip(made, given))
