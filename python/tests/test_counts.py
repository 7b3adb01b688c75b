"""The counts and timeouts wait() takes: integers of any type within 32 bits, timeouts up to
no limit at all; anything else refused at once."""

import math
import time

import pytest

from number_types import IntSubclass, Named, numpy_scalar


def test_timeouts_of_inf_wait_without_limit_and_nan_is_refused(producer):
    producer.start(0.2)
    first = producer.wait(0, timeout=5)
    assert producer.wait(first, timeout=math.inf) == first + 1
    assert producer.wait(first + 1, timeout=1e306) == first + 2  # beyond 32-bit ms: no limit
    assert producer.wait(first + 2, timeout=10**400) == first + 3  # too large for a float too
    assert producer.wait(first + 3, timeout=-math.inf) == first + 3  # at once
    assert producer.wait(first + 3, timeout=-(10**400)) == first + 3
    with pytest.raises(ValueError, match="nan"):
        producer.wait(first, timeout=float("nan"))


@pytest.mark.parametrize("seen", [2**31, -(2**31) - 1, 2**32 + 1])
def test_counts_beyond_32_bits_are_refused_by_name(producer, seen):
    with pytest.raises(ValueError, match=str(seen)):
        producer.wait(seen, timeout=0)


@pytest.mark.parametrize(
    "seen", [Named.ONE, IntSubclass(-5), numpy_scalar("int64", 3), numpy_scalar("int32", -7)]
)
def test_integers_of_any_type_are_taken_at_once(producer, seen):
    # No worker runs, so the wait returns at once: anything slower is the argument check.
    start = time.monotonic()
    assert type(producer.wait(seen, timeout=60)) is int
    assert time.monotonic() - start < 5


@pytest.mark.parametrize(
    "seen, error",
    [
        (1.0, TypeError),
        (1.5, TypeError),
        ("1", TypeError),
        (None, TypeError),
        (IntSubclass(2**31), ValueError),
    ],
)
def test_bad_counts_are_refused_at_once(producer, seen, error):
    start = time.monotonic()
    with pytest.raises(error):
        producer.wait(seen, timeout=0)
    assert time.monotonic() - start < 5
