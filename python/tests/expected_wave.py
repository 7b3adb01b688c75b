"""The wave the library must publish, and the exact bits to compare it by."""

import math
import struct


def expected_block(count):
    """The documented wave: the block completed at `count` holds samples 1024 (count - 1) on."""
    first = 1024 * (count - 1)
    return [math.sin(((first + j) % 1000) * 0.00628318) for j in range(1024)]


def bits(values):
    return struct.pack(f"<{len(values)}d", *values)
