"""stream(): every block bit for bit, in order, once, across restarts by other threads and
readers on few cores, and its end with the run."""

import os
import threading
import time
from datetime import timedelta

import sineblocks
from expected_wave import bits, expected_block


def test_stream_is_bit_for_bit_the_wave(producer):
    producer.start(0.02)
    counts = []
    for count, samples in producer.stream(timeout=5):
        assert bits(samples) == bits(expected_block(count))
        counts.append(count)
        if len(counts) == 4:
            break
    assert counts[0] >= 1 and counts == sorted(counts)


def test_stream_at_50ms_sees_consecutive_counts(producer):
    producer.start(timedelta(milliseconds=50))  # time to see each block on a loaded machine
    counts = []
    for count, _ in producer.stream(timeout=5):
        counts.append(count)
        if len(counts) == 20:
            break
    assert counts == list(range(counts[0], counts[0] + 20))


def test_stream_follows_restarts_by_another_thread_and_ends_with_the_stop(producer):
    counts = []
    ended_at = []

    def consume():
        for count, samples in producer.stream():
            assert bits(samples[:3]) == bits(expected_block(count)[:3])
            counts.append(count)
        ended_at.append(time.monotonic())

    producer.start(0.005)
    consumer = threading.Thread(target=consume)
    consumer.start()
    for _ in range(25):
        time.sleep(0.04)
        producer.start(0.005)  # a new run, counting from 1 again
    time.sleep(0.04)
    stopped_at = time.monotonic()
    producer.stop()
    consumer.join(timeout=30)
    assert ended_at and ended_at[0] >= stopped_at, "the stream ended while a worker ran"
    assert sum(1 for a, b in zip(counts, counts[1:]) if b < a) >= 5  # it saw the new runs


def test_stream_never_yields_a_block_twice_across_restarts(producer):
    # Each restart wakes the stream while the old run's last block is still in the record.
    counts = []

    def consume():
        for count, _ in producer.stream(timeout=5):
            counts.append(count)

    producer.start(0.005)
    consumer = threading.Thread(target=consume)
    consumer.start()
    for _ in range(100):
        time.sleep(0.005)
        producer.start(0.005)
    producer.stop()
    consumer.join(timeout=30)
    repeated = [a for a, b in zip(counts, counts[1:]) if a == b]
    assert not consumer.is_alive() and counts and repeated == [], (len(repeated), counts)


def test_stream_ends_at_once_when_no_worker_runs(producer):
    producer.start(0)
    assert producer.wait(0, timeout=5) > 0
    producer.stop()
    assert list(producer.stream()) == []  # not the last block of the run that was stopped
    assert list(sineblocks.Producer(os.environ.get("SINEBLOCKS_LIBRARY")).stream()) == []


def test_streams_at_period_zero_on_two_cores_never_raise(producer):
    first_two = set(sorted(os.sched_getaffinity(0))[:2])
    os.sched_setaffinity(0, first_two)  # this thread; the worker and the readers inherit it
    errors = []
    received = []

    def read():
        try:
            blocks = 0
            for count, samples in producer.stream(timeout=5):
                assert bits(samples[:3]) == bits(expected_block(count)[:3])
                blocks += 1
                if time.monotonic() > deadline:
                    break
            received.append(blocks)
        except Exception as error:  # noqa: BLE001 - any exception is the failure
            errors.append(error)

    producer.start(0)
    deadline = time.monotonic() + 2
    readers = [threading.Thread(target=read) for _ in range(3)]
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
    assert errors == [] and len(received) == 3 and min(received) > 0
