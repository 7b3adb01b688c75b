"""Finding and loading the native library, and declaring its entry points to ctypes."""

from __future__ import annotations

import ctypes
import os
import sys
from pathlib import Path
from typing import List, Optional, Union

BLOCK_COUNT = 2
BLOCK_SIZE = 1024
WAIT_FOREVER = 4294967295

# Results of copy_latest_block, and of start_producing; start_producing's flag.
COPIED, NO_BLOCK, OVERTAKEN, INCONSISTENT, BAD_ARGUMENT = range(5)
STARTED, START_FAILED, STARTED_WITHOUT_REALTIME = 0, 5, 6
STEADY, REALTIME = 1, 2
# The library version that added each flag, as get_version_number() gives it: a start asks the
# loaded library for that version before it passes the flag (a test holds these to
# src/abi/flags.txt).
FLAG_SINCE = {STEADY: 10100, REALTIME: 10200}

_FILE_NAME = "sineblocks.dll" if sys.platform == "win32" else "libsineblocks.so.1"
# On 32-bit Windows the entry points that take arguments use __stdcall.
_STDCALL = sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4


class BufferBlocks(ctypes.Structure):
    """The record the library shares: 16392 bytes, read in place."""

    _fields_ = [
        ("current_block", ctypes.c_int32),
        ("fill_count", ctypes.c_int32),
        ("blocks", (ctypes.c_double * BLOCK_SIZE) * BLOCK_COUNT),
    ]


assert ctypes.sizeof(BufferBlocks) == 16392, "the record's layout is a binary interface"
assert BufferBlocks.blocks.offset == 8

PathLike = Union[str, "os.PathLike[str]"]
# A file to load, or (a str) a bare name for the system loader to look for, as dlopen and
# LoadLibrary do: on the library path, LD_LIBRARY_PATH, the system folders.
Candidate = Union[Path, str]


def _candidate(place: PathLike) -> Candidate:
    text = os.fspath(place)
    return text if os.sep not in text and (os.altsep is None or os.altsep not in text) else Path(text)


def _source_tree() -> Optional[Path]:
    """The source tree this package sits in, if it does (python/sineblocks in a checkout)."""
    package = Path(__file__).resolve().parent
    root = package.parent.parent
    if package.parent.name == "python" and (root / "include" / "sineblocks.h").exists():
        return root
    return None


def candidate_paths(path: Optional[PathLike] = None) -> List[Candidate]:
    """Where :func:`load_library` looks, in order. An explicit `path`, else
    ``$SINEBLOCKS_LIBRARY``, is the only place: it is honoured or refused, never passed over.
    Otherwise: beside this package (as the wheel and the source distribution install it), the
    build folders when the package sits in the source tree (build/main first, which
    ``scripts/run.sh`` builds), and last the library's own name for the system loader. A bare
    name (no folder) goes to the system loader as it is."""
    if path is not None:
        return [_candidate(path)]
    if os.environ.get("SINEBLOCKS_LIBRARY"):
        return [_candidate(os.environ["SINEBLOCKS_LIBRARY"])]
    places: List[Candidate] = [Path(__file__).resolve().parent / _FILE_NAME]
    source_tree = _source_tree()
    if source_tree is not None:
        for build in ("build/main", "build/release", "build/windows", "build/windows64", "build"):
            places.append(source_tree / build / _FILE_NAME)
    places.append(_FILE_NAME)
    return places


def version_string(number: int) -> str:
    """ "MAJOR.MINOR.PATCH" of a version number such as get_version_number() gives (10200:
    "1.2.0")."""
    return f"{number // 10000}.{number // 100 % 100}.{number % 100}"


class LibraryTooOld(RuntimeError):
    """The loaded library is older than what was asked of it needs; the message names both
    versions."""


class Library:
    """The loaded library with its entry points declared. Those added after 1.0.0
    (start_producing, get_version_number, get_steady_origin_ns) are None where the library lacks
    them."""

    def __init__(self, path: Path, handle: ctypes.CDLL) -> None:
        self.path = path
        self._cdecl = handle
        self._std = ctypes.WinDLL(str(path)) if _STDCALL else self._cdecl  # type: ignore[attr-defined]
        c_int32, c_uint32 = ctypes.c_int32, ctypes.c_uint32
        self.debuter = self._entry(self._std, "debuter", None, [c_uint32, c_uint32])
        self.start_producing = self._entry(
            self._std, "start_producing", c_int32, [c_uint32, c_uint32, c_uint32], optional=True
        )
        self.terminer = self._entry(self._cdecl, "terminer", None, [])
        self.get_fill_count = self._entry(self._cdecl, "get_fill_count", c_int32, [])
        self.get_buffer_blocks = self._entry(
            self._std, "get_buffer_blocks", None, [ctypes.POINTER(ctypes.POINTER(BufferBlocks))]
        )
        self.wait_fill_count = self._entry(self._std, "wait_fill_count", c_int32, [c_int32, c_uint32])
        self.copy_latest_block = self._entry(
            self._std,
            "copy_latest_block",
            c_int32,
            [ctypes.POINTER(ctypes.c_double), ctypes.POINTER(c_int32)],
        )
        self.is_producing = self._entry(self._cdecl, "is_producing", c_int32, [])
        self.get_version_number = self._entry(
            self._cdecl, "get_version_number", c_uint32, [], optional=True
        )
        self.get_steady_origin_ns = self._entry(
            self._cdecl, "get_steady_origin_ns", ctypes.c_int64, [], optional=True
        )

    def _entry(self, handle: ctypes.CDLL, name: str, result, arguments, optional=False):  # type: ignore[no-untyped-def]
        try:
            function = getattr(handle, name)
        except AttributeError:
            if optional:
                return None
            raise OSError(f"{self.path} has no entry point {name}") from None
        function.restype = result
        function.argtypes = arguments
        return function

    def version_number(self) -> int:
        """The loaded library's own version, MAJOR * 10000 + MINOR * 100 + PATCH; one without
        get_version_number is 1.0.0."""
        return int(self.get_version_number()) if self.get_version_number is not None else 10000

    def version(self) -> str:
        """The loaded library's own version, "MAJOR.MINOR.PATCH"."""
        return version_string(self.version_number())

    def record(self) -> BufferBlocks:
        pointer = ctypes.POINTER(BufferBlocks)()
        self.get_buffer_blocks(ctypes.byref(pointer))
        return pointer.contents


def load_library(path: Optional[PathLike] = None) -> Library:
    """Loads the library from the first place of :func:`candidate_paths` that works.

    Raises OSError naming every place tried (with the loader's reason) and how to name the
    library's file instead, or the entry point that the library lacks."""
    failures = []
    for place in candidate_paths(path):
        if isinstance(place, Path) and not place.exists():
            failures.append(f"{place}: no such file")
            continue
        try:
            handle = ctypes.CDLL(str(place))
        except OSError as error:
            failures.append(f"{place}: {error}")
            continue
        return Library(Path(place), handle)
    if path is not None:
        raise OSError("cannot load the sineblocks library from the path given:\n  " + failures[0])
    if os.environ.get("SINEBLOCKS_LIBRARY"):
        raise OSError("cannot load the sineblocks library from $SINEBLOCKS_LIBRARY:\n  " + failures[0])
    raise OSError(
        "cannot load the sineblocks library; looked in:\n  "
        + "\n  ".join(failures)
        + "\nSet SINEBLOCKS_LIBRARY to the library's file (or pass its path to Producer or"
        " load_library) to load it from elsewhere."
    )
