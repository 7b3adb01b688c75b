"""The module against the header and its documents: the version, the codes and constants, the
flags' versions, the package's example and where a refused real-time start points."""

import doctest
import re
from pathlib import Path

import sineblocks


def test_the_package_and_the_loaded_library_are_the_headers_version(producer):
    header = (Path(__file__).parents[2] / "include" / "sineblocks.h").read_text()
    version = ".".join(
        line.split()[2]
        for part in ("MAJOR", "MINOR", "PATCH")
        for line in header.splitlines()
        if line.startswith(f"#define SINEBLOCKS_VERSION_{part} ")
    )
    assert sineblocks.__version__ == version
    assert producer.library_version == version


def test_the_modules_codes_and_constants_are_the_headers():
    header = (Path(__file__).parents[2] / "include" / "sineblocks.h").read_text()
    defined = {}
    for line in header.splitlines():
        words = line.split()
        if len(words) >= 3 and words[0] == "#define" and words[1].startswith("SINEBLOCKS_"):
            if words[2].rstrip("uU").isdigit():
                defined[words[1]] = int(words[2].rstrip("uU"))
    from sineblocks import _library

    python_names = {
        "SINEBLOCKS_COPIED": _library.COPIED,
        "SINEBLOCKS_NO_BLOCK": _library.NO_BLOCK,
        "SINEBLOCKS_OVERTAKEN": _library.OVERTAKEN,
        "SINEBLOCKS_INCONSISTENT": _library.INCONSISTENT,
        "SINEBLOCKS_BAD_ARGUMENT": _library.BAD_ARGUMENT,
        "SINEBLOCKS_STARTED": _library.STARTED,
        "SINEBLOCKS_START_FAILED": _library.START_FAILED,
        "SINEBLOCKS_STEADY": _library.STEADY,
        "SINEBLOCKS_REALTIME": _library.REALTIME,
        "SINEBLOCKS_STARTED_WITHOUT_REALTIME": _library.STARTED_WITHOUT_REALTIME,
        "SINEBLOCKS_WAIT_FOREVER": _library.WAIT_FOREVER,
    }
    assert {name: defined.get(name) for name in python_names} == python_names
    # Every status, flag and constant of the header has its Python twin (the version and the
    # layout's sizes are checked elsewhere).
    unpaired = set(defined) - set(python_names) - {
        name for name in defined if name.startswith("SINEBLOCKS_VERSION_")
    }
    assert unpaired == set()


def test_the_modules_flag_versions_are_the_lists():
    root = Path(__file__).parents[2]
    header = (root / "include" / "sineblocks.h").read_text()
    listed = {}
    for line in (root / "src" / "abi" / "flags.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            name, version = line.split()
            value = re.search(rf"^#define {name} (\d+)u?\b", header, re.MULTILINE)
            assert value, f"{name} is no flag of the header"
            major, minor, patch = (int(part) for part in version.split("."))
            listed[int(value.group(1))] = major * 10000 + minor * 100 + patch
    from sineblocks import _library

    assert _library.FLAG_SINCE == listed


def test_the_packages_example_runs_as_shown():
    # Its interactive lines echo what start() returns, so a value there breaks the example.
    results = doctest.testmod(sineblocks, optionflags=doctest.ELLIPSIS)
    assert results.attempted > 0 and results.failed == 0


def test_a_refused_real_time_start_points_to_the_header():
    # How a system grants real time is the header's to say; the pointer must not go stale.
    header = (Path(__file__).parents[2] / "include" / "sineblocks.h").read_text()
    assert "#define SINEBLOCKS_REALTIME " in header
    readme = (Path(__file__).parents[1] / "README.md").read_text()
    for text in (sineblocks.Producer.start.__doc__, readme):
        assert "include/sineblocks.h" in text and "SINEBLOCKS_REALTIME" in text
