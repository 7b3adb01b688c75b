"""Periods: each converted exactly to the milliseconds and microseconds of a start, and those
no start can take refused before anything starts."""

import decimal
import time
from datetime import timedelta

import pytest

import sineblocks
from number_types import IntSubclass, Named, ReprNotANumber, numpy_scalar


@pytest.mark.parametrize(
    "period, fields",
    [
        (0, (0, 0)),
        (0.0015, (1, 500)),
        (0.00025, (0, 250)),
        (timedelta(milliseconds=1, microseconds=500), (1, 500)),
        (4294967.295999, (4294967295, 999)),
        (0.000001, (0, 1)),
        (2.5e-6, (0, 3)),  # rounded up: never faster than asked
        (0.0010001, (1, 1)),
        (timedelta(microseconds=1), (0, 1)),
        # Subclasses of int and float, by their value.
        (Named.ONE, (1000, 0)),
        (IntSubclass(4294967), (4294967000, 0)),
        (ReprNotANumber(0.0015), (1, 500)),
        (ReprNotANumber(2.5e-6), (0, 3)),
        numpy_scalar("float64", 0.0015, (1, 500)),
    ],
)
def test_periods_convert_exactly(period, fields):
    assert sineblocks.period_fields(period) == fields


def test_periods_convert_exactly_whatever_the_decimal_context():
    with decimal.localcontext() as context:
        context.prec = 3
        context.traps[decimal.Inexact] = True
        assert sineblocks.period_fields(4294967.295999) == (4294967295, 999)


@pytest.mark.parametrize(
    "period",
    [
        -0.001,
        timedelta(microseconds=-1),
        1e-7,
        4294967.296,
        float("nan"),
        float("inf"),
        timedelta(days=50),
        pytest.param(10**400, id="10**400"),  # too large for a float
        pytest.param(-(10**400), id="-10**400"),
    ],
)
def test_bad_periods_are_refused_before_anything_starts(producer, period):
    before = producer.fill_count
    with pytest.raises(ValueError):
        producer.start(period)
    assert not producer.is_producing
    start = time.monotonic()
    assert producer.wait(before, timeout=60) == before  # no worker: returns at once, not in 60 s
    assert time.monotonic() - start < 30
