# The types of the compiled module's calls. Each keyword is an option of the
# program (None: its default); the stub check (CTest python_stub) fails when
# a call or keyword is here and not in the module, or there and not here.
import os
from types import TracebackType
from typing import Generic, TypeVar

import numpy as np
import numpy.typing as npt

__version__: str

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]
_Window = TypeVar("_Window", npt.NDArray[np.uint8], npt.NDArray[np.float32])

class Windows(Generic[_Window]):
    def __iter__(self) -> Windows[_Window]: ...
    def __next__(self) -> tuple[int, int, _Window]: ...
    def __len__(self) -> int: ...
    def close(self) -> None: ...
    def __enter__(self) -> Windows[_Window]: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        traceback: TracebackType | None,
    ) -> None: ...

def pictures(
    path: _Path,
    step_seconds: int = ...,
    *,
    start: int | None = ...,
    end: int | None = ...,
    number: int | None = ...,
    size: int | None = ...,
    channel: int | None = ...,
    jobs: int | None = ...,
    colormap: str | None = ...,
    levels: str | None = ...,
    segment: int | None = ...,
    overlap: int | None = ...,
    hop: int | None = ...,
    window: str | None = ...,
    detrend: str | None = ...,
    scaling: str | None = ...,
    center: str | None = ...,
    min_frequency: float | None = ...,
    max_frequency: float | None = ...,
    frequency_scale: str | None = ...,
    bands: int | None = ...,
    mel_formula: str | None = ...,
    mel_norm: str | None = ...,
    like: str | None = ...,
    full_scale: bool | None = ...,
) -> Windows[npt.NDArray[np.uint8]]: ...
def arrays(
    path: _Path,
    step_seconds: int = ...,
    *,
    start: int | None = ...,
    end: int | None = ...,
    number: int | None = ...,
    size: int | None = ...,
    channel: int | None = ...,
    jobs: int | None = ...,
    colormap: str | None = ...,
    levels: str | None = ...,
    segment: int | None = ...,
    overlap: int | None = ...,
    hop: int | None = ...,
    window: str | None = ...,
    detrend: str | None = ...,
    scaling: str | None = ...,
    center: str | None = ...,
    min_frequency: float | None = ...,
    max_frequency: float | None = ...,
    frequency_scale: str | None = ...,
    bands: int | None = ...,
    mel_formula: str | None = ...,
    mel_norm: str | None = ...,
    like: str | None = ...,
    full_scale: bool | None = ...,
) -> Windows[npt.NDArray[np.float32]]: ...
def picture(
    samples: npt.ArrayLike,
    sample_rate: int,
    *,
    size: int | None = ...,
    channel: int | None = ...,
    colormap: str | None = ...,
    levels: str | None = ...,
    segment: int | None = ...,
    overlap: int | None = ...,
    hop: int | None = ...,
    window: str | None = ...,
    detrend: str | None = ...,
    scaling: str | None = ...,
    center: str | None = ...,
    min_frequency: float | None = ...,
    max_frequency: float | None = ...,
    frequency_scale: str | None = ...,
    bands: int | None = ...,
    mel_formula: str | None = ...,
    mel_norm: str | None = ...,
    like: str | None = ...,
    full_scale: bool | None = ...,
) -> npt.NDArray[np.uint8]: ...
def array(
    samples: npt.ArrayLike,
    sample_rate: int,
    *,
    size: int | None = ...,
    channel: int | None = ...,
    colormap: str | None = ...,
    levels: str | None = ...,
    segment: int | None = ...,
    overlap: int | None = ...,
    hop: int | None = ...,
    window: str | None = ...,
    detrend: str | None = ...,
    scaling: str | None = ...,
    center: str | None = ...,
    min_frequency: float | None = ...,
    max_frequency: float | None = ...,
    frequency_scale: str | None = ...,
    bands: int | None = ...,
    mel_formula: str | None = ...,
    mel_norm: str | None = ...,
    like: str | None = ...,
    full_scale: bool | None = ...,
) -> npt.NDArray[np.float32]: ...
