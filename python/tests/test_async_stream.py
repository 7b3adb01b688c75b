"""Producer.astream(): stream()'s blocks for a host with an asyncio loop, which it must never
block, and which may cancel it at any point without a thread left behind."""

import asyncio
import contextlib
import math
import threading
import time

import pytest

# Generous: only a hang reaches it, never a slow or loaded machine.
HANG_S = 30
# Periods long enough that a wait which blocked the loop, or one waited out instead of cancelled,
# shows far beyond any scheduling delay.
TICKING_PERIOD_S = 0.3
LONG_PERIOD_S = 10


def first_samples(count):
    """The wave's first three samples of the block completed at `count`."""
    return [math.sin(((1024 * (count - 1) + j) % 1000) * 0.00628318) for j in range(3)]


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, HANG_S))


@pytest.fixture
def new_threads():
    """The threads that exist now and did not when the test began."""
    before = set(threading.enumerate())
    return lambda: set(threading.enumerate()) - before


def test_the_loop_keeps_ticking_while_blocks_arrive(producer, new_threads):
    async def main():
        ticks, counts = [time.monotonic()], []

        async def tick():
            while True:
                ticks.append(time.monotonic())
                await asyncio.sleep(0.01)

        ticker = asyncio.create_task(tick())
        async for count, samples in producer.astream(timeout=5):
            assert list(samples[:3]) == first_samples(count)
            counts.append(count)
            if len(counts) == 5:
                break
        ticks.append(time.monotonic())
        ticker.cancel()
        return ticks, counts

    producer.start(TICKING_PERIOD_S)
    ticks, counts = run(main())
    assert counts == list(range(counts[0], counts[0] + 5))
    # A wait on the loop's thread would stop the ticks for most of a period at each block.
    longest_gap = max(b - a for a, b in zip(ticks, ticks[1:]))
    assert longest_gap < TICKING_PERIOD_S / 2, longest_gap
    assert new_threads() == set()


def test_a_cancel_in_the_middle_of_a_wait_leaves_no_thread_and_the_worker_running(
    producer, new_threads
):
    async def main():
        counts = []

        async def consume():
            async for count, _ in producer.astream():
                counts.append(count)

        task = asyncio.create_task(consume())
        while not counts:  # block 1 comes at once; block 2 is a whole period away
            await asyncio.sleep(0.01)
        await asyncio.sleep(0.2)
        waiting = new_threads()
        cancelled_at = time.monotonic()
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
        return counts, waiting, time.monotonic() - cancelled_at, new_threads()

    producer.start(LONG_PERIOD_S)
    counts, waiting, took, left = run(main())
    assert counts == [1]
    assert waiting, "the wait was on no thread of its own"
    assert left == set(), "the cancel returned before the wait's thread ended"
    assert took < LONG_PERIOD_S / 2, f"the cancel waited out the period: {took:.3f} s"
    assert producer.is_producing


async def close_after_a_block(producer):
    async with contextlib.aclosing(producer.astream()) as blocks:
        async for _ in blocks:
            break


async def cancel_in_the_body(producer):
    async def consume():
        async for _ in producer.astream():
            await asyncio.sleep(LONG_PERIOD_S)  # the loop's own work on the block

    task = asyncio.create_task(consume())
    await asyncio.sleep(0.2)
    task.cancel()
    with pytest.raises(asyncio.CancelledError):
        await task


async def threads_left(new_threads, at_once):
    """The new threads left now, or (not `at_once`) once the loop has had up to HANG_S / 10 to
    close the iteration that the garbage collector handed it."""
    give_up = time.monotonic() + (0 if at_once else HANG_S / 10)
    while new_threads() and time.monotonic() < give_up:
        await asyncio.sleep(0.01)
    return new_threads()


@pytest.mark.parametrize(
    "leave, at_once", [(close_after_a_block, True), (cancel_in_the_body, False)]
)
def test_leaving_between_blocks_leaves_no_thread_and_the_worker_running(
    producer, new_threads, leave, at_once
):
    async def main():
        await leave(producer)
        return await threads_left(new_threads, at_once)  # before asyncio.run closes the rest

    producer.start(LONG_PERIOD_S)
    assert run(main()) == set()
    assert producer.is_producing


def stop_on_a_timer(producer):
    asyncio.get_running_loop().call_later(0.3, producer.stop)
    return producer.astream()


@pytest.mark.parametrize(
    "start, iterate, still_producing",
    [
        pytest.param(False, lambda p: p.astream(), False, id="no worker ran"),
        pytest.param(True, stop_on_a_timer, False, id="stopped in the middle of a wait"),
        pytest.param(True, lambda p: p.astream(timeout=0.3), True, id="no block within the timeout"),
    ],
)
def test_it_ends_as_stream_does(producer, new_threads, start, iterate, still_producing):
    async def main():
        began = time.monotonic()
        counts = [count async for count, _ in iterate(producer)]
        return counts, time.monotonic() - began

    if start:
        producer.start(LONG_PERIOD_S)
        assert producer.wait(0, timeout=5) == 1  # the block yielded first
    counts, took = run(main())
    assert counts == ([1] if start else [])
    assert took < LONG_PERIOD_S / 2, f"it ended with a block, not before: {took:.3f} s"
    assert producer.is_producing == still_producing
    assert new_threads() == set()


def test_an_error_of_the_wait_is_raised_in_the_loop(producer, new_threads):
    async def main():
        async for _ in producer.astream(timeout=math.nan):
            pass

    producer.start(LONG_PERIOD_S)
    with pytest.raises(ValueError, match="nan"):
        run(main())
    assert new_threads() == set()
