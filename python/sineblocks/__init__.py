"""sineblocks: a paced stream of double-precision sine samples, from the sineblocks library.

The library runs one worker thread that, once per period, fills one of two blocks of 1024
samples in a record shared with the host and counts the blocks completed. Sample n of a run
(counted over all its blocks) is ``sin((n % 1000) * 0.00628318)``.

    >>> import sineblocks
    >>> with sineblocks.Producer() as producer:
    ...     producer.start(0.01)                      # a block every 10 ms
    ...     count, samples = next(producer.stream())  # waits for the first block
    >>> count, len(samples)
    (1, 1024)

:class:`Producer` drives it; :func:`load_library` says where the library is found.
"""

from ._library import (
    BLOCK_COUNT,
    BLOCK_SIZE,
    BufferBlocks,
    LibraryTooOld,
    candidate_paths,
    load_library,
)
from ._period import period_fields
from ._producer import InconsistentRecord, Producer
from ._version import VERSION as __version__

__all__ = [
    "BLOCK_COUNT",
    "BLOCK_SIZE",
    "BufferBlocks",
    "InconsistentRecord",
    "LibraryTooOld",
    "Producer",
    "candidate_paths",
    "load_library",
    "period_fields",
]
