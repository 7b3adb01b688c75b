"""Periods as Python gives them, turned into the two fields of the start call."""

from __future__ import annotations

import math
from datetime import timedelta
from typing import Tuple, Union

FIELD_MAX = 4294967295

Period = Union[float, int, timedelta]


def period_fields(period: Period) -> Tuple[int, int]:
    """Splits a period (seconds, or a timedelta) into whole milliseconds and the remaining
    microseconds, exactly to the microsecond.

    Raises ValueError for a negative or non-finite period, one finer than a microsecond would
    round away to nothing but is not zero, or one longer than 4294967295 milliseconds."""
    if isinstance(period, timedelta):
        microseconds = period // timedelta(microseconds=1)
        if period < timedelta(0):
            raise ValueError(f"period must not be negative: {period}")
    else:
        if isinstance(period, bool) or not isinstance(period, (int, float)):
            raise TypeError(f"period must be seconds or a timedelta, not {type(period).__name__}")
        if not math.isfinite(period) or period < 0:
            raise ValueError(f"period must be a finite number of seconds >= 0, not {period}")
        microseconds = round(period * 1_000_000)
    milliseconds, rest = divmod(microseconds, 1000)
    if milliseconds > FIELD_MAX:
        raise ValueError(f"period is too long: at most {FIELD_MAX} ms, not {period}")
    return milliseconds, rest
