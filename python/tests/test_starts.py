import ctypes.util
import decimal
import doctest
import enum
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import textwrap
import threading
import time
from datetime import timedelta
from fractions import Fraction
from pathlib import Path

import pytest

import sineblocks


def expected_block(count):
    """The documented wave: the block completed at `count` holds samples 1024 (count - 1) on."""
    first = 1024 * (count - 1)
    return [math.sin(((first + j) % 1000) * 0.00628318) for j in range(1024)]


def bits(values):
    return struct.pack(f"<{len(values)}d", *values)


def test_stream_is_bit_for_bit_the_wave(producer):
    producer.start(0.02)
    counts = []
    for count, samples in producer.stream(timeout=5):
        assert bits(samples) == bits(expected_block(count))
        counts.append(count)
        if len(counts) == 4:
            break
    assert counts[0] >= 1 and counts == sorted(counts)


def test_stream_at_50ms_sees_consecutive_counts(producer):
    producer.start(timedelta(milliseconds=50))  # time to see each block on a loaded machine
    counts = []
    for count, _ in producer.stream(timeout=5):
        counts.append(count)
        if len(counts) == 20:
            break
    assert counts == list(range(counts[0], counts[0] + 20))


def test_start_stop_restart(producer):
    producer.start(0)
    assert producer.wait(0, timeout=5) > 0
    producer.stop()
    stopped_at = producer.fill_count
    time.sleep(0.05)
    assert producer.fill_count == stopped_at
    assert producer.wait(stopped_at) == stopped_at  # no worker: returns at once

    producer.start(2)
    assert producer.wait(0, timeout=5) == 1
    assert producer.current_block == 0
    count, samples = producer.latest()
    assert count == 1 and bits(samples) == bits(expected_block(1))


def test_a_steady_start_gives_the_asked_number_of_blocks(producer):
    began = time.monotonic()
    producer.start(0.02, steady=True)
    time.sleep(2)
    elapsed = time.monotonic() - began
    count = producer.fill_count
    producer.stop()
    expected = 1 + int(elapsed / 0.02)
    assert expected - 2 <= count <= expected + 1, (count, expected)


def test_leaving_with_stops_the_worker():
    with sineblocks.Producer(os.environ.get("SINEBLOCKS_LIBRARY")) as p:
        p.start(0.005)
        assert p.wait(0, timeout=5) > 0
    stopped_at = p.fill_count
    time.sleep(0.05)
    assert p.fill_count == stopped_at


def test_zero_copy_view_tracks_the_record(producer):
    view = producer.blocks
    assert view.format == "d" and view.shape == (2, 1024) and view.readonly is True
    with pytest.raises(TypeError):
        view[0, 0] = 1.0  # hosts never write the record
    producer.start(0.5)
    assert producer.wait(0, timeout=5) == 1
    assert view[0, 1] == math.sin(0.00628318)  # the same view, taken before the block existed
    assert producer.wait(1, timeout=5) == 2
    assert view[1, 0] == math.sin(24 * 0.00628318)


def test_numpy_shares_the_memory(producer):
    numpy = pytest.importorskip("numpy")
    array = numpy.asarray(producer.blocks)
    producer.start(0.05)
    assert producer.wait(0, timeout=5) == 1
    assert array.shape == (2, 1024) and array[0, 1] == math.sin(0.00628318)
    assert not array.flags.writeable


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


@pytest.mark.parametrize(
    "value, argument",
    [
        (None, "period"),
        ("0.01", "period"),
        (True, "period"),
        (Fraction(1, 100), "period"),
        (decimal.Decimal("0.01"), "period"),
        ("no", "steady"),  # true by its truth
        (2, "steady"),
        (None, "steady"),
        (1.0, "realtime"),
        ("yes", "realtime"),
        numpy_scalar("int64", 1, "steady"),  # numpy's integers are neither ints nor bools
    ],
)
def test_arguments_of_other_types_are_refused_with_type_error(producer, value, argument):
    with pytest.raises(TypeError):
        producer.start(**{"period": 0.01, argument: value})
    assert not producer.is_producing


@pytest.mark.parametrize("how", ["argument", "environment"])
def test_an_explicit_choice_is_honoured_or_refused_never_passed_over(tmp_path, monkeypatch, how):
    wrong = tmp_path / "elsewhere.so"
    monkeypatch.setenv("SINEBLOCKS_LIBRARY", str(wrong))
    with pytest.raises(OSError) as error:
        sineblocks.Producer(wrong if how == "argument" else None)
    assert str(wrong) in str(error.value) and "build" not in str(error.value)
    assert sineblocks.candidate_paths(wrong if how == "argument" else None) == [wrong]


def test_timeouts_of_inf_wait_without_limit_and_nan_is_refused(producer):
    producer.start(0.2)
    first = producer.wait(0, timeout=5)
    assert producer.wait(first, timeout=math.inf) == first + 1
    assert producer.wait(first + 1, timeout=1e306) == first + 2  # beyond 32-bit ms: no limit
    assert producer.wait(first + 2, timeout=10**400) == first + 3  # too large for a float too
    assert producer.wait(first + 3, timeout=-math.inf) == first + 3  # at once
    assert producer.wait(first + 3, timeout=-(10**400)) == first + 3
    with pytest.raises(ValueError, match="nan"):
        producer.wait(first, timeout=float("nan"))


@pytest.mark.parametrize("seen", [2**31, -(2**31) - 1, 2**32 + 1])
def test_counts_beyond_32_bits_are_refused_by_name(producer, seen):
    with pytest.raises(ValueError, match=str(seen)):
        producer.wait(seen, timeout=0)


@pytest.mark.parametrize(
    "seen", [Named.ONE, IntSubclass(-5), numpy_scalar("int64", 3), numpy_scalar("int32", -7)]
)
def test_integers_of_any_type_are_taken_at_once(producer, seen):
    # No worker runs, so the wait returns at once: anything slower is the argument check.
    start = time.monotonic()
    assert type(producer.wait(seen, timeout=60)) is int
    assert time.monotonic() - start < 5


@pytest.mark.parametrize(
    "seen, error",
    [
        (1.0, TypeError),
        (1.5, TypeError),
        ("1", TypeError),
        (None, TypeError),
        (IntSubclass(2**31), ValueError),
    ],
)
def test_bad_counts_are_refused_at_once(producer, seen, error):
    start = time.monotonic()
    with pytest.raises(error):
        producer.wait(seen, timeout=0)
    assert time.monotonic() - start < 5


def test_start_succeeds_when_another_thread_stops_at_once(producer):
    # Each start must report only its own outcome, not what a stop that got in after it did.
    errors = []
    deadline = time.monotonic() + 1

    def start_again_and_again():
        while time.monotonic() < deadline:
            try:
                producer.start(0.001)
            except OSError as error:
                errors.append(error)
                return

    starter = threading.Thread(target=start_again_and_again)
    starter.start()
    while starter.is_alive():
        producer.stop()
    assert errors == []


def test_stream_follows_restarts_by_another_thread_and_ends_with_the_stop(producer):
    counts = []
    ended_at = []

    def consume():
        for count, samples in producer.stream():
            assert bits(samples[:3]) == bits(expected_block(count)[:3])
            counts.append(count)
        ended_at.append(time.monotonic())

    producer.start(0.005)
    consumer = threading.Thread(target=consume)
    consumer.start()
    for _ in range(25):
        time.sleep(0.04)
        producer.start(0.005)  # a new run, counting from 1 again
    time.sleep(0.04)
    stopped_at = time.monotonic()
    producer.stop()
    consumer.join(timeout=30)
    assert ended_at and ended_at[0] >= stopped_at, "the stream ended while a worker ran"
    assert sum(1 for a, b in zip(counts, counts[1:]) if b < a) >= 5  # it saw the new runs


def test_stream_never_yields_a_block_twice_across_restarts(producer):
    # Each restart wakes the stream while the old run's last block is still in the record.
    counts = []

    def consume():
        for count, _ in producer.stream(timeout=5):
            counts.append(count)

    producer.start(0.005)
    consumer = threading.Thread(target=consume)
    consumer.start()
    for _ in range(100):
        time.sleep(0.005)
        producer.start(0.005)
    producer.stop()
    consumer.join(timeout=30)
    repeated = [a for a, b in zip(counts, counts[1:]) if a == b]
    assert not consumer.is_alive() and counts and repeated == [], (len(repeated), counts)


def test_stream_ends_at_once_when_no_worker_runs(producer):
    producer.start(0)
    assert producer.wait(0, timeout=5) > 0
    producer.stop()
    assert list(producer.stream()) == []  # not the last block of the run that was stopped
    assert list(sineblocks.Producer(os.environ.get("SINEBLOCKS_LIBRARY")).stream()) == []


def run_python(code, **environment):
    done = subprocess.run(
        [sys.executable, "-c", code],
        env={k: v for k, v in dict(os.environ, **environment).items() if v is not None},
        capture_output=True,
        text=True,
        timeout=60,
    )
    return done.returncode, done.stdout.strip() + done.stderr.strip()


@pytest.mark.skipif(not os.environ.get("SINEBLOCKS_LIBRARY"), reason="needs the library's path")
@pytest.mark.parametrize(
    "argument",
    ['"libsineblocks.so.1"', "None"],  # a bare name, and the default's last resort: the SONAME
)
def test_bare_names_go_to_the_system_loader(tmp_path, argument):
    # A copy of the package outside the source tree, as an installed one is, and the library only
    # where the system loader looks.
    shutil.copytree(Path(sineblocks.__file__).parent, tmp_path / "sineblocks")
    (tmp_path / "sineblocks" / "_built_version.py").write_text(f'VERSION = "{sineblocks.__version__}"\n')
    folder = str(Path(os.environ["SINEBLOCKS_LIBRARY"]).parent)
    status, output = run_python(
        "import sineblocks\n"
        f"p = sineblocks.Producer({argument})\n"
        "print(p.library_path, [str(c) for c in sineblocks.candidate_paths()])",
        PYTHONPATH=str(tmp_path),
        LD_LIBRARY_PATH=folder,
        SINEBLOCKS_LIBRARY=None,
    )
    assert status == 0, output
    assert output.startswith("libsineblocks.so.1 ") and "build" not in output, output


@pytest.mark.skipif(not os.environ.get("SINEBLOCKS_LIBRARY"), reason="needs the library's path")
@pytest.mark.parametrize(
    "built, found, variable",
    [
        (["build/release", "build/main"], "build/main", None),  # what the quick start builds first
        (["build/release"], "build/release", None),
        ([], None, None),
        # An empty variable is no choice: the search goes on as without it.
        (["build/release"], "build/release", ""),
        ([], None, ""),
    ],
)
def test_a_source_tree_is_searched_from_build_main_and_the_error_names_the_variable(
    tmp_path, built, found, variable
):
    if not built and ctypes.util.find_library("sineblocks"):
        pytest.skip("the system loader finds an installed library")
    # A source tree of the package, the header and the libraries of `built`, nothing else.
    shutil.copytree(Path(sineblocks.__file__).parent, tmp_path / "python" / "sineblocks")
    (tmp_path / "include").mkdir()
    shutil.copy(Path(__file__).parents[2] / "include" / "sineblocks.h", tmp_path / "include")
    for folder in built:
        (tmp_path / folder).mkdir(parents=True)
        shutil.copy(os.environ["SINEBLOCKS_LIBRARY"], tmp_path / folder / "libsineblocks.so.1")
    status, output = run_python(
        "import sineblocks\nprint(sineblocks.Producer().library_path)",
        PYTHONPATH=str(tmp_path / "python"),
        SINEBLOCKS_LIBRARY=variable,
        LD_LIBRARY_PATH=None,
    )
    if found is None:
        assert status != 0 and "SINEBLOCKS_LIBRARY" in output, output
        assert str(tmp_path / "build" / "main" / "libsineblocks.so.1") in output, output
    else:
        assert status == 0 and output == str(tmp_path / found / "libsineblocks.so.1"), output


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


def test_a_library_without_the_entry_points_is_named(tmp_path):
    libc = next(p for p in ("/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/libc.so.6") if os.path.exists(p))
    with pytest.raises(OSError, match="has no entry point debuter"):
        sineblocks.Producer(libc)


def test_latest_raises_only_for_a_spoiled_record(producer):
    producer.start(2)
    assert producer.wait(0, timeout=5) == 1
    count, samples = producer.latest()
    assert count == 1 and bits(samples) == bits(expected_block(1))
    producer._record.current_block = 7  # a host that writes the record; the worker sleeps
    with pytest.raises(sineblocks.InconsistentRecord):
        producer.latest()
    producer._record.current_block = 0
    assert producer.latest()[0] == 1


def test_streams_at_period_zero_on_two_cores_never_raise(producer):
    first_two = set(sorted(os.sched_getaffinity(0))[:2])
    os.sched_setaffinity(0, first_two)  # this thread; the worker and the readers inherit it
    errors = []
    received = []

    def read():
        try:
            blocks = 0
            for count, samples in producer.stream(timeout=5):
                assert bits(samples[:3]) == bits(expected_block(count)[:3])
                blocks += 1
                if time.monotonic() > deadline:
                    break
            received.append(blocks)
        except Exception as error:  # noqa: BLE001 - any exception is the failure
            errors.append(error)

    producer.start(0)
    deadline = time.monotonic() + 2
    readers = [threading.Thread(target=read) for _ in range(3)]
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
    assert errors == [] and len(received) == 3 and min(received) > 0


@pytest.mark.skipif(
    not os.environ.get("SINEBLOCKS_FAILING_THREADS"), reason="needs the failing-thread preload"
)
def test_start_raises_oserror_when_no_thread_can_be_made():
    script = textwrap.dedent(
        """
        import errno, os, sineblocks
        producer = sineblocks.Producer(os.environ.get("SINEBLOCKS_LIBRARY"))
        os.environ["SINEBLOCKS_TEST_FAIL_THREADS"] = "1"
        try:
            producer.start(0.01)
            raise SystemExit("no OSError")
        except OSError as error:
            assert error.errno == errno.EAGAIN, error
        assert not producer.is_producing
        assert producer.wait(0) == 0  # returns at once: nothing produces
        del os.environ["SINEBLOCKS_TEST_FAIL_THREADS"]
        producer.start(0.01)
        assert producer.is_producing and producer.wait(0, timeout=5) >= 1
        producer.stop()
        print("alive")
        """
    )
    environment = dict(os.environ, LD_PRELOAD=os.environ["SINEBLOCKS_FAILING_THREADS"])
    environment["PYTHONPATH"] = str(Path(sineblocks.__file__).parent.parent)
    done = subprocess.run(
        [sys.executable, "-c", script], env=environment, capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0 and done.stdout.strip() == "alive", done.stderr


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


@pytest.mark.skipif(
    not os.environ.get("SINEBLOCKS_LIBRARY_1_0"), reason="no library of 1.0's entry points built"
)
def test_a_library_of_1_0_loads_starts_and_refuses_only_the_steady_start():
    with sineblocks.Producer(os.environ["SINEBLOCKS_LIBRARY_1_0"]) as old:
        assert old.library_version == "1.0.0"
        assert old.start(0.005) is None
        assert old.wait(0, timeout=5) >= 1
        with pytest.raises(sineblocks.LibraryTooOld, match=r"needs library 1\.1\.0.*is 1\.0\.0"):
            old.start(0.005, steady=True)
        with pytest.raises(sineblocks.LibraryTooOld, match=r"needs library 1\.2\.0.*is 1\.0\.0"):
            old.start(0.005, realtime=True)
        assert old.is_producing, "the refused start stopped the running worker"


def test_a_steady_run_has_its_origin_on_the_monotonic_clock(producer):
    assert producer.steady_origin_ns is None
    before = time.monotonic_ns()
    producer.start(0.02, steady=True)
    after = time.monotonic_ns()
    origin = producer.steady_origin_ns
    assert origin is not None and before <= origin <= after
    producer.stop()
    assert producer.steady_origin_ns == origin
    producer.start(0.02)
    assert producer.steady_origin_ns is None


def test_a_real_time_start_says_whether_it_was_granted_and_refuses_period_zero(producer):
    granted = producer.start(0.005, steady=True, realtime=True)
    assert granted in (True, False)
    assert producer.wait(0, timeout=5) >= 1
    with pytest.raises(ValueError):
        producer.start(0, realtime=True)
    assert producer.is_producing, "the refused start stopped the running worker"


@pytest.mark.parametrize("steady", [False, True])
def test_a_start_without_real_time_returns_none_not_a_refusal(producer, steady):
    # False would read as a failed start, or as real time refused: neither happened.
    assert producer.start(0.005, steady=steady) is None
    assert producer.start(0.005, steady=steady, realtime=False) is None
    assert producer.wait(0, timeout=5) >= 1


@pytest.mark.parametrize("on", [True, 1, numpy_scalar("bool_", True)])
def test_switches_take_bools_numpys_too_and_the_ints_1_and_0(producer, on):
    off = type(on)(0)
    assert producer.start(0.02, steady=off, realtime=off) is None
    assert producer.steady_origin_ns is None
    assert isinstance(producer.start(0.02, steady=on, realtime=on), bool)
    assert producer.steady_origin_ns is not None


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
