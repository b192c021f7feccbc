"""Spectrogram pictures and arrays of recordings, as the sonoslice program
makes them, as numpy arrays: the program's own code, compiled into
sonoslice._sonoslice; the types of what it gives are in __init__.pyi."""
import functools
import types

from . import _sonoslice
from ._sonoslice import Windows, __version__


def _by_name(compiled):
    """`compiled` as a function of this module that pickle sends by name
    (to multiprocessing's or Dask's workers), which it cannot do with a
    compiled function; help() and inspect still show the compiled one's
    signature and keywords."""

    @functools.wraps(compiled)
    def call(*args, **kwargs):
        return compiled(*args, **kwargs)

    call.__module__ = __name__
    call.__qualname__ = compiled.__name__  # a compiled function's names its capsule
    return call


# Every call of the compiled module, so that none is left out here while the
# stub check holds the stub to what is here.
__all__ = ["Windows"]
for _name, _compiled in vars(_sonoslice).items():
    if isinstance(_compiled, types.BuiltinFunctionType):
        globals()[_name] = _by_name(_compiled)
        __all__.append(_name)
del _name, _compiled
