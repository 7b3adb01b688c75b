"""Periods as Python gives them, turned into the two fields of the start call."""

from __future__ import annotations

import math
from datetime import timedelta
from fractions import Fraction
from typing import Tuple, Union

FIELD_MAX = 4294967295

Period = Union[float, int, timedelta]


def period_fields(period: Period) -> Tuple[int, int]:
    """Splits a period (seconds, or a timedelta) into whole milliseconds and the remaining
    microseconds. A period that is not a whole number of microseconds is rounded up, so the
    worker is never faster than asked: 2.5 µs runs as 3 µs. Seconds are taken as they are
    written (0.0015 is 1500 µs), not as the binary fraction nearest to them. An int or float of
    a subclass (an IntEnum, numpy.float64) is taken by its value.

    Raises TypeError for anything but an int, a float or a timedelta (a bool, a str, None, a
    Fraction, a Decimal), and ValueError for a negative or non-finite period, one above zero
    but below a microsecond, or one longer than 4294967295 ms and 999 µs (4294967.295999 s)."""
    if isinstance(period, timedelta):
        if period < timedelta(0):
            raise ValueError(f"period must not be negative: {period}")
        microseconds = period // timedelta(microseconds=1)
    elif isinstance(period, bool) or not isinstance(period, (int, float)):
        raise TypeError(f"period must be seconds or a timedelta, not {type(period).__name__}")
    elif isinstance(period, int):
        # An int too large for a float is a period too long, not an OverflowError.
        seconds = int(period)
        if seconds < 0:
            raise ValueError(f"period must be a finite number of seconds >= 0, not {seconds}")
        microseconds = seconds * 1_000_000
    else:
        # The plain float's repr: a subclass's may not be a number (numpy 2 prints
        # np.float64(0.01)). A Fraction of it is exact whatever the thread's decimal context.
        seconds = float(period)
        if not math.isfinite(seconds) or seconds < 0:
            raise ValueError(f"period must be a finite number of seconds >= 0, not {seconds}")
        exact = Fraction(repr(seconds)) * 1_000_000
        if 0 < exact < 1:
            raise ValueError(f"period must be 0 (back to back) or at least a microsecond, not {seconds}")
        microseconds = math.ceil(exact)
    milliseconds, rest = divmod(microseconds, 1000)
    if milliseconds > FIELD_MAX:
        raise ValueError(f"period is too long: at most 4294967.295999 s, not {period}")
    return milliseconds, rest
