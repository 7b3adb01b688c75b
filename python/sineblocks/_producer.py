"""The producer as a Python object."""

from __future__ import annotations

import asyncio
import ctypes
import errno
import math
import operator
import threading
import time
from array import array
from typing import AsyncIterator, Iterator, Literal, Optional, Tuple, overload

from ._library import (
    BLOCK_COUNT,
    BLOCK_SIZE,
    COPIED,
    FLAG_SINCE,
    INCONSISTENT,
    OVERTAKEN,
    REALTIME,
    START_FAILED,
    STARTED,
    STARTED_WITHOUT_REALTIME,
    STEADY,
    WAIT_FOREVER,
    Library,
    LibraryTooOld,
    PathLike,
    load_library,
    version_string,
)
from ._period import Period, period_fields
from ._waiter import BlockWaiter

# A wait with no limit is made of waits this long, so that Ctrl-C gets through between them.
_WAIT_SLICE_MS = 100
# Timeouts from this many seconds on are beyond what the library's 32-bit milliseconds carry
# (its largest value means no limit), so they mean no limit here too.
_LONGEST_TIMEOUT_S = WAIT_FOREVER / 1000
_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1
# Each copy keeps trying for as long as the header says at copy_latest_block before it reports
# being overtaken; latest() asks again this many times before it gives up on the block.
_COPY_TRIES = 10


def _flag(name: str, value: object) -> bool:
    """A switch as a bool: True or False (numpy's too) or the ints 1 and 0. Anything else is
    refused rather than taken by its truth, under which 'no' would be true."""
    if isinstance(value, int) and int(value) in (0, 1):
        return bool(int(value))
    # numpy.bool_ and 0-d boolean arrays, known by their boolean dtype, without importing numpy.
    dtype = getattr(value, "dtype", None)
    if getattr(dtype, "kind", None) == "b" and getattr(value, "shape", None) == ():
        return bool(value)
    raise TypeError(f"{name} must be a bool or 0 or 1, not {value!r}")


class InconsistentRecord(RuntimeError):
    """The record contradicts itself: something other than the library wrote into it."""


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

    @property
    def library_version(self) -> str:
        """The loaded library's version, "MAJOR.MINOR.PATCH". It can differ from this package's
        ``sineblocks.__version__`` when the library comes from elsewhere."""
        return self._lib.version()

    @overload
    def start(self, period: Period, steady: bool = False, realtime: Literal[False] = False) -> None: ...

    @overload
    def start(self, period: Period, steady: bool = False, *, realtime: Literal[True]) -> bool: ...

    @overload
    def start(self, period: Period, steady: bool = False, realtime: bool = False) -> Optional[bool]: ...

    def start(self, period: Period, steady: bool = False, realtime: bool = False) -> Optional[bool]:
        """Starts the worker: one block every `period` (seconds as a float, or a timedelta; 0 for
        back to back; rounded up to whole microseconds, see :func:`sineblocks.period_fields`). A
        worker already running is stopped first. Counting starts again at 0.

        By default each block begins a period after the previous one began, and a late wake-up
        is not made up for, so the rate runs a little below the asked one. With `steady`, the
        count is the clock: block c is due at start + (c - 1) * period and comes with count c.
        A block late by no more than the catch-up window (include/sineblocks.h, at
        start_producing) still comes, at once; a worker later than that (a stopped process)
        fills only the newest due block and the count jumps to it, so the rate is the asked one.

        Returns None; a start that fails raises. With `realtime` (not at period 0, nor with a
        library too old for it: LibraryTooOld), the worker runs at real-time priority where the
        system grants it, held to at most half the processor by the rule the header states; the
        start then returns True when it does, or False when the system refused: a refusal is a
        result, not an error, since the worker runs all the same at normal priority. The
        priority asked for, and how a system grants it, are told in the library's header,
        include/sineblocks.h, at SINEBLOCKS_REALTIME.

        A period is an int, a float (or an instance of a subclass of either, such as an IntEnum
        member or numpy.float64, taken by its value) or a timedelta. `steady` and `realtime` are
        bools (numpy.bool_ too) or the ints 0 and 1.

        Raises, before anything is started or stopped: TypeError for a period of any other type
        (a bool, a str, None, a Fraction, a Decimal) or a `steady` or `realtime` that is not one
        of those; ValueError for a negative, non-finite or too long period, one above 0 but
        below a microsecond, or `realtime` at period 0; LibraryTooOld (a RuntimeError) for what
        the loaded library is too old for. Then OSError (EAGAIN) only when the worker thread
        could not be created; nothing runs then. A library without start_producing is started
        through debuter, whose failure is told by is_producing, which a stop from another thread
        can spoil (the header, at start_producing)."""
        milliseconds, microseconds = period_fields(period)
        steady, realtime = _flag("steady", steady), _flag("realtime", realtime)
        if realtime and (milliseconds, microseconds) == (0, 0):
            raise ValueError("a real-time worker needs a period above 0")
        gated = ((realtime, REALTIME, "the real-time worker"), (steady, STEADY, "the steady start"))
        for asked, flag, what in gated:
            if asked and self._lib.version_number() < FLAG_SINCE[flag]:
                raise LibraryTooOld(
                    f"sineblocks: {what} needs library {version_string(FLAG_SINCE[flag])} or "
                    f"later; the loaded one is {self.library_version}"
                )
        # Before start_producing (whose version no flag's precedes), debuter, with no flag.
        if self._lib.start_producing is None:
            self._lib.debuter(milliseconds, microseconds)
            result = STARTED if self.is_producing else START_FAILED
        else:
            flags = (STEADY if steady else 0) | (REALTIME if realtime else 0)
            result = self._lib.start_producing(milliseconds, microseconds, flags)
        if result == START_FAILED:
            raise OSError(errno.EAGAIN, "sineblocks: the worker thread could not be started")
        return result != STARTED_WITHOUT_REALTIME if realtime else None

    def stop(self) -> None:
        """Stops the worker and returns once it has ended: at once, whatever the period."""
        self._lib.terminer()

    def __enter__(self) -> "Producer":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.stop()

    @property
    def fill_count(self) -> int:
        """The count of the block completed last (a signed 32-bit count that wraps): the blocks
        completed since the start, or under `steady` the block's place on the grid."""
        return int(self._lib.get_fill_count())

    @property
    def steady_origin_ns(self) -> Optional[int]:
        """When block 1 of the steady run whose blocks the record holds was due, in nanoseconds
        of the library's monotonic clock (on Linux ``time.monotonic_ns()``'s): block c is due at
        it + (c - 1) * period. None when the record holds no steady run's blocks, or when the
        library has no get_steady_origin_ns to tell."""
        if self._lib.get_steady_origin_ns is None:
            return None
        origin = int(self._lib.get_steady_origin_ns())
        return origin if origin >= 0 else None

    @property
    def is_producing(self) -> bool:
        """Whether a worker runs: False before a start, after a stop, or when a start failed."""
        return bool(self._lib.is_producing())

    @property
    def current_block(self) -> int:
        """Index (0 or 1) of the block completed last, read from the record with a plain load
        (0 before any start, when it names no filled block). A plain load is ordered neither
        with ``fill_count`` nor with later reads of ``blocks`` (on ARM either may see older
        data), so it is a hint only: ``latest()`` gives a block paired with its count."""
        return int(self._record.current_block)

    def wait(self, seen: int, timeout: Optional[float] = None) -> int:
        """Blocks until the count differs from `seen`, no worker runs, the run it began in has
        ended, or `timeout` seconds have passed (None, math.inf or 4294967.295 and more: no
        limit). Returns the count.

        Raises TypeError for a `seen` that is not an integer (any with ``__index__``: an
        IntEnum, a numpy integer), ValueError for one outside the signed 32-bit counts, or a
        timeout that is not a number (nan)."""
        return self._wait(seen, timeout, None)

    def _wait(
        self, seen: int, timeout: Optional[float], cancelled: Optional[threading.Event]
    ) -> int:
        """wait(), which also gives up (returning `seen`) once `cancelled` is set: it then waits
        in slices whatever the timeout, so that it sees the event within one slice."""
        # Compared, never looked up in a range: `x in range(...)` is quick only for an exact int
        # and scans all 2**32 counts, holding the GIL for minutes, for anything else.
        seen = operator.index(seen)
        if not _INT32_MIN <= seen <= _INT32_MAX:
            raise ValueError(f"seen must be a signed 32-bit count, not {seen}")
        # nan is the one value unequal to itself; math.isnan would refuse ints too large for a
        # float, which are timeouts like any other (no limit, or at once when negative).
        if timeout is not None and timeout != timeout:
            raise ValueError("timeout must be seconds, math.inf or None, not nan")
        limited = timeout is not None and timeout < _LONGEST_TIMEOUT_S
        if limited and cancelled is None:
            milliseconds = 0 if timeout <= 0 else min(WAIT_FOREVER - 1, math.ceil(timeout * 1000))
            return int(self._lib.wait_fill_count(seen, milliseconds))
        deadline = time.monotonic() + max(timeout, 0) if limited else None
        while cancelled is None or not cancelled.is_set():
            start = time.monotonic()
            milliseconds = _WAIT_SLICE_MS
            if deadline is not None:
                milliseconds = min(milliseconds, max(0, math.ceil((deadline - start) * 1000)))
            count = int(self._lib.wait_fill_count(seen, milliseconds))
            # A slice that timed out took its whole length (the library's deadline is on the
            # same monotonic clock); one that ended sooner ended for a reason of its own.
            if count != seen or time.monotonic() - start < milliseconds / 1000:
                return count
            if deadline is not None and time.monotonic() >= deadline:
                return count
        return seen

    def latest(self) -> Optional[Tuple[int, array]]:
        """The newest block, copied whole: ``(count, samples)`` with the 1024 samples in an
        ``array('d')``, never torn and never labelled with the wrong count. None when no block
        has been completed since the start, or when the worker overtook every attempt to copy
        it (only at very short periods in a process starved of processor time).

        Raises InconsistentRecord (a RuntimeError) when the record contradicts itself, which
        happens only when something other than the library has written into it."""
        samples = array("d", bytes(8 * BLOCK_SIZE))
        address, _ = samples.buffer_info()
        out = ctypes.cast(address, ctypes.POINTER(ctypes.c_double))
        count = ctypes.c_int32()
        for _ in range(_COPY_TRIES):
            status = self._lib.copy_latest_block(out, ctypes.byref(count))
            if status == COPIED:
                return count.value, samples
            if status == INCONSISTENT:
                raise InconsistentRecord("the record contradicts itself: something overwrote it")
            if status != OVERTAKEN:
                return None
        return None

    def stream(self, timeout: Optional[float] = None) -> Iterator[Tuple[int, array]]:
        """Yields ``(count, samples)`` for each new block as it arrives, waiting for it. A jump
        in the counts means blocks were missed: the host was too slow for them, or the worker
        overtook their copy. A count lower than the one before (back to 1, usually) marks a new
        run, started by another thread. A block is never yielded twice: nor is a new run's block
        with the count yielded last, whose samples are the same. Goes on as long as a worker
        runs, across such restarts; ends when no worker runs (never started, stopped, or its
        start failed), at once if none runs when it begins, or when no block came for `timeout`
        seconds (None: no limit)."""
        yield from self._blocks(timeout, None)

    def _blocks(
        self, timeout: Optional[float], cancelled: Optional[threading.Event]
    ) -> Iterator[Tuple[int, array]]:
        """stream(), which also ends once `cancelled` is set."""
        if not self.is_producing:
            return  # the record still holds the last run's block: it is not a new one
        seen = 0
        # The count yielded last. A run's end wakes the wait before the record is reset, so the
        # copy that follows can be the block already yielded; a count equal to it is never new.
        last = None
        while True:
            started = time.monotonic()
            count = self._wait(seen, timeout, cancelled)
            if cancelled is not None and cancelled.is_set():
                return
            if count == seen:
                if not self.is_producing:
                    return
                if timeout is not None and time.monotonic() - started >= timeout:
                    return
                # The run this wait began in has ended and another runs: follow it.
            newest = self.latest()
            if newest is None:
                seen = count  # missed (or a new run without a block yet); the next shows
            else:
                seen = newest[0]
                if seen != last:
                    last = seen
                    yield newest

    async def astream(self, timeout: Optional[float] = None) -> AsyncIterator[Tuple[int, array]]:
        """:meth:`stream` for a host with an asyncio event loop: ``async for count, samples in
        producer.astream()`` yields the same blocks, ends the same way (the run ended, or no
        block came for `timeout` seconds) and raises the same errors, without blocking the
        loop.

        The waits run on a thread of the iteration's own, which takes the next block only when
        the loop asks for it (as a loop over stream() would), and ends with the iteration: at
        its end, or when it is cancelled or closed. Cancelling the task in the middle of a wait
        returns once that thread has ended, within a tenth of a second. Leaving it between two
        waits (a ``break``, or a cancel while the task works on a block) leaves the closing to
        the garbage collector, which hands it to the loop, or to the end of ``asyncio.run``;
        ``aclose()`` (or ``contextlib.aclosing``) closes it at once. The worker goes on
        running: stop it with :meth:`stop`, or leave the ``with`` block, when it is done with."""
        cancelled = threading.Event()
        waiter = BlockWaiter(self._blocks(timeout, cancelled), asyncio.get_running_loop(), cancelled)
        try:
            while True:
                # Shielded: after a cancel, close() waits the wait out.
                newest = await asyncio.shield(waiter.ask())
                if newest is None:
                    return
                yield newest
        finally:
            await waiter.close()

    @property
    def blocks(self) -> memoryview:
        """The record's two blocks in place, without a copy: a read-only memoryview of format
        ``'d'`` and shape ``(2, 1024)`` (hosts never write the record);
        ``numpy.asarray(producer.blocks)`` shares the memory, read-only too.

        Its reads are plain loads, so nothing pairs what they see with a count or tells a block
        that the worker rewrote while it was read; on ARM they are not even ordered after a read
        of ``current_block``. The worker writes only the block that is not current and rewrites
        the one current when it begins the next-but-one fill (how soon under each pacing:
        ``sineblocks.h``). For a block known whole, with its count, use ``latest()`` or
        ``stream()``."""
        view = memoryview(self._record.blocks).cast("B")
        return view.cast("d", (BLOCK_COUNT, BLOCK_SIZE)).toreadonly()

