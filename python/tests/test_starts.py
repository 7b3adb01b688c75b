"""Starting and stopping: restarts, steady and real-time starts, the arguments start() takes
and refuses, a start racing a stop, a start that cannot make its thread."""

import decimal
import os
import subprocess
import sys
import textwrap
import threading
import time
from fractions import Fraction
from pathlib import Path

import pytest

import sineblocks
from expected_wave import bits, expected_block
from number_types import numpy_scalar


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


@pytest.mark.parametrize("on", [True, 1, numpy_scalar("bool_", True)])
def test_switches_take_bools_numpys_too_and_the_ints_1_and_0(producer, on):
    off = type(on)(0)
    assert producer.start(0.02, steady=off, realtime=off) is None
    assert producer.steady_origin_ns is None
    assert isinstance(producer.start(0.02, steady=on, realtime=on), bool)
    assert producer.steady_origin_ns is not None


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
