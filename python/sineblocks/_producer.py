"""The producer as a Python object."""

from __future__ import annotations

import ctypes
import math
import time
from array import array
from typing import Iterator, Optional, Tuple

from ._library import BLOCK_COUNT, BLOCK_SIZE, WAIT_FOREVER, Library, PathLike, load_library
from ._period import Period, period_fields

# A wait with no limit is made of waits this long, so that Ctrl-C gets through between them.
_WAIT_SLICE_MS = 100


class Producer:
    """Drives the library's one worker thread and reads its blocks.

    There is one producer per process, inside the library: every Producer object talks to it.
    Leaving a ``with`` block stops the worker.
    """

    def __init__(self, library: Optional[PathLike] = None) -> None:
        """Loads the library from `library`, or from where :func:`sineblocks.load_library`
        finds it."""
        self._lib: Library = load_library(library)
        self._record = self._lib.record()

    @property
    def library_path(self) -> str:
        """The file the library was loaded from."""
        return str(self._lib.path)

    def start(self, period: Period) -> None:
        """Starts the worker: one block every `period` (seconds as a float, or a timedelta; 0 for
        back to back). A worker already running is stopped first. Counting starts again at 0.

        Raises ValueError for a negative or too long period, before anything is started."""
        milliseconds, microseconds = period_fields(period)
        self._lib.debuter(milliseconds, microseconds)

    def stop(self) -> None:
        """Stops the worker and returns once it has ended (at most about one period)."""
        self._lib.terminer()

    def __enter__(self) -> "Producer":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.stop()

    @property
    def fill_count(self) -> int:
        """Blocks completed since the last start (a signed 32-bit count that wraps)."""
        return int(self._lib.get_fill_count())

    @property
    def current_block(self) -> int:
        """Index (0 or 1) of the block completed last."""
        return int(self._record.current_block)

    def wait(self, seen: int, timeout: Optional[float] = None) -> int:
        """Blocks until the count differs from `seen`, no worker runs, or `timeout` seconds have
        passed (None: no limit). Returns the count."""
        if timeout is not None:
            milliseconds = max(0, min(WAIT_FOREVER - 1, math.ceil(timeout * 1000)))
            return int(self._lib.wait_fill_count(seen, milliseconds))
        while True:
            start = time.monotonic()
            count = int(self._lib.wait_fill_count(seen, _WAIT_SLICE_MS))
            # A slice ends early with the same count only when no worker runs.
            if count != seen or time.monotonic() - start < _WAIT_SLICE_MS / 2000:
                return count

    def latest(self) -> Tuple[int, array]:
        """The newest block, copied whole: ``(count, samples)`` with the 1024 samples in an
        ``array('d')``. ``(0, array('d'))`` when no block has been completed since the start.

        Raises RuntimeError when no consistent copy could be made, which happens only when
        something other than the library has written into the record."""
        samples = array("d", bytes(8 * BLOCK_SIZE))
        address, _ = samples.buffer_info()
        count = int(self._lib.copy_latest_block(ctypes.cast(address, ctypes.POINTER(ctypes.c_double))))
        if count == -1:
            raise RuntimeError("no consistent copy of the newest block: the record was overwritten")
        if count == 0:
            return 0, array("d")
        return count, samples

    def stream(self, timeout: Optional[float] = None) -> Iterator[Tuple[int, array]]:
        """Yields ``(count, samples)`` for each new block as it arrives, waiting for it. A jump
        in the counts means blocks were missed. Ends when no worker runs, or when no block came
        for `timeout` seconds (None: no limit)."""
        seen = 0
        while True:
            count = self.wait(seen, timeout)
            if count == seen:
                return
            count, samples = self.latest()
            if count != seen and count != 0:
                yield count, samples
                seen = count

    @property
    def blocks(self) -> memoryview:
        """The record's two blocks in place, without a copy: a memoryview of format ``'d'`` and
        shape ``(2, 1024)``; ``numpy.asarray(producer.blocks)`` shares the memory. Read only
        block ``current_block``, and within about one period: the worker rewrites the other."""
        view = memoryview(self._record.blocks).cast("B")
        return view.cast("d", (BLOCK_COUNT, BLOCK_SIZE))
