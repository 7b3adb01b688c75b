"""The record as a host sees it: the zero-copy view, numpy over the same memory, and latest(),
which raises only for a record the host spoiled."""

import math

import pytest

import sineblocks
from expected_wave import bits, expected_block


def test_zero_copy_view_tracks_the_record(producer):
    view = producer.blocks
    assert view.format == "d" and view.shape == (2, 1024) and view.readonly is True
    with pytest.raises(TypeError):
        view[0, 0] = 1.0  # hosts never write the record
    producer.start(0.5)
    assert producer.wait(0, timeout=5) == 1
    assert view[0, 1] == math.sin(0.00628318)  # the same view, taken before the block existed
    assert producer.wait(1, timeout=5) == 2
    assert view[1, 0] == math.sin(24 * 0.00628318)


def test_numpy_shares_the_memory(producer):
    numpy = pytest.importorskip("numpy")
    array = numpy.asarray(producer.blocks)
    producer.start(0.05)
    assert producer.wait(0, timeout=5) == 1
    assert array.shape == (2, 1024) and array[0, 1] == math.sin(0.00628318)
    assert not array.flags.writeable


def test_latest_raises_only_for_a_spoiled_record(producer):
    producer.start(2)
    assert producer.wait(0, timeout=5) == 1
    count, samples = producer.latest()
    assert count == 1 and bits(samples) == bits(expected_block(1))
    producer._record.current_block = 7  # a host that writes the record; the worker sleeps
    with pytest.raises(sineblocks.InconsistentRecord):
        producer.latest()
    producer._record.current_block = 0
    assert producer.latest()[0] == 1
