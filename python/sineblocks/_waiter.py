"""The thread on which an asynchronous iteration waits for its blocks, off the event loop."""

from __future__ import annotations

import asyncio
import threading
from array import array
from typing import Iterator, Optional, Tuple


class BlockWaiter:
    """Takes the next block of `blocks` on a thread of its own, one each time the loop asks, and
    hands it to the loop. The thread lives as long as the iteration, not made again for each
    block: on a loaded machine a new thread waits longer to be run than one that sleeps and
    wakes, and blocks were missed. It ends when `blocks` end or fail, or once `cancelled` is set
    (`blocks` must then end within their slice of waiting, as Producer's do)."""

    def __init__(
        self,
        blocks: Iterator[Tuple[int, array]],
        loop: asyncio.AbstractEventLoop,
        cancelled: threading.Event,
    ) -> None:
        self._blocks, self._loop, self._cancelled = blocks, loop, cancelled
        self._asked = threading.Condition()
        self._pending: Optional[asyncio.Future[Optional[Tuple[int, array]]]] = None
        self._last = self._pending
        # A daemon, so that a loop closed without closing the iteration leaves no thread that
        # holds the process up at its exit.
        self._thread = threading.Thread(target=self._run, name="sineblocks-astream", daemon=True)
        self._thread.start()

    def ask(self) -> asyncio.Future[Optional[Tuple[int, array]]]:
        """The next block, None at their end, or their error, as a future of the loop."""
        future = self._loop.create_future()
        with self._asked:
            self._pending = self._last = future
            self._asked.notify()
        return future

    async def close(self) -> None:
        """Has the thread end, and returns once it has, without blocking the loop while the
        thread finishes a wait: within a slice of waiting, or at once when it was not asked."""
        with self._asked:
            self._cancelled.set()
            self._asked.notify()
            # A future the thread has not taken is never settled: only one it took is awaited.
            working = self._pending is None and self._last is not None and not self._last.done()
        if working:
            await asyncio.wait([self._last])
        self._thread.join()  # at its end: it has settled what it took, or was never asked again
        self._blocks.close()

    def _run(self) -> None:
        while True:
            with self._asked:
                self._asked.wait_for(lambda: self._pending is not None or self._cancelled.is_set())
                if self._cancelled.is_set():
                    return
                future, self._pending = self._pending, None
            try:
                outcome, error = next(self._blocks, None), None
            except BaseException as raised:  # raised in the loop instead
                outcome, error = None, raised
            try:
                self._loop.call_soon_threadsafe(_settle, future, outcome, error)
            except RuntimeError:
                return  # the loop was closed without closing the iteration: nobody to tell
            if outcome is None:
                return


def _settle(future: asyncio.Future[object], outcome: object, error: Optional[BaseException]) -> None:
    if future.done():  # a second cancel may have cancelled it while it waited
        return
    if error is not None:
        future.set_exception(error)
    else:
        future.set_result(outcome)
