import os
import sys
from pathlib import Path

import pytest

# The package from this source tree, whatever is installed.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import sineblocks  # noqa: E402


@pytest.fixture
def producer():
    """A Producer on the library under test ($SINEBLOCKS_LIBRARY, else the build folder), stopped
    after the test. The library's producer is process-wide, so every test starts its own run."""
    with sineblocks.Producer(os.environ.get("SINEBLOCKS_LIBRARY")) as p:
        yield p
