"""The package's version: the one the C header states (SINEBLOCKS_VERSION_MAJOR, _MINOR and
_PATCH), so that the library, its packages and this module cannot disagree."""

import re
from pathlib import Path

SOURCE_HEADER = Path(__file__).resolve().parents[2] / "include" / "sineblocks.h"


def header_version(header: Path = SOURCE_HEADER) -> str:
    text = header.read_text(encoding="utf-8")
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        found = re.search(rf"^#define SINEBLOCKS_VERSION_{part} (\d+)$", text, re.MULTILINE)
        if found is None:
            raise ValueError(f"{header} states no SINEBLOCKS_VERSION_{part}")
        parts.append(found.group(1))
    return ".".join(parts)


# Not when setup.py runs this file by its path for header_version alone: in the source
# distribution the header is not at SOURCE_HEADER.
if __package__:
    try:
        # Written into the package when its wheel is built: an installed package has no header.
        from ._built_version import VERSION
    except ImportError:  # the source tree
        VERSION = header_version()
