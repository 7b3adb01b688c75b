"""Numbers of the types a host may pass for a period, a switch or a count: subclasses of int
and float, and numpy's scalars where numpy is installed."""

import enum

import pytest


class IntSubclass(int):
    pass


class Named(enum.IntEnum):
    ONE = 1


class ReprNotANumber(float):
    """A float whose repr is not a number, as numpy 2's float64 prints np.float64(0.0015)."""

    def __repr__(self):
        return f"ReprNotANumber({float(self)!r})"


def numpy_scalar(kind, value, *rest):
    """A numpy scalar (and the rest of its case) as a test case, skipped where numpy is not
    installed."""
    try:
        import numpy
    except ImportError:
        return pytest.param(None, *rest, marks=pytest.mark.skip(reason="needs numpy"), id=kind)
    return pytest.param(getattr(numpy, kind)(value), *rest, id=kind)
