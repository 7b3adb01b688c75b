"""sineblocks-monitor against the real library: a short run reports ok (text and JSON, waiting and
polling, with a plot), Ctrl-C, SIGTERM and SIGHUP end it at once and still with a summary, what it
prints fits 80 columns, and each kind of bad input gives a one-line error and exit status 2, and
so does a worker that cannot start; scripts/run.sh leaves standard output to the monitor alone.

CMake gives the programs: SINEBLOCKS_MONITOR, SINEBLOCKS_LIBRARY, SINEBLOCKS_FAILING_THREADS (a
library whose pthread_create fails), SINEBLOCKS_LIBRARY_1_0 (optional) and SINEBLOCKS_EMULATOR (the
command that runs a program built for another processor, words split as a shell would)."""

import fcntl
import json
import os
import pty
import re
import resource
import shlex
import shutil
import signal
import struct
import subprocess
import termios
import time
import xml.dom.minidom
from pathlib import Path

import pytest

MONITOR_PROGRAM = os.environ["SINEBLOCKS_MONITOR"]
LIBRARY = os.environ["SINEBLOCKS_LIBRARY"]
FAILING_THREADS = os.environ["SINEBLOCKS_FAILING_THREADS"]
LIBRARY_1_0 = os.environ.get("SINEBLOCKS_LIBRARY_1_0")
EMULATOR = shlex.split(os.environ.get("SINEBLOCKS_EMULATOR", ""))
# The monitor as a command, through the emulator when it is built for another processor.
MONITOR = EMULATOR + [MONITOR_PROGRAM]
LIMIT_S = 300  # a hang fails the test instead of outliving it, even under an emulator


def monitor(*args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=None, preexec_fn=None):
    return subprocess.run(MONITOR + list(args), stdout=stdout, stderr=stderr, text=True,
                          env=env, preexec_fn=preexec_fn, timeout=LIMIT_S, check=False)


def lines(text):
    """The lines of a command's output, as the shell's $(...) counts them."""
    return text.rstrip("\n").split("\n")


def with_env(**changes):
    env = dict(os.environ)
    env.update(changes)
    return env


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    return tmp_path_factory.mktemp("monitor")


@pytest.fixture(scope="module")
def plain_run(work):
    """A relative run with JSON and a plot over an older one: its status, JSON and plot."""
    svg = work / "run.svg"
    svg.write_text("an older plot\n")  # which the run replaces
    run = monitor("--library", LIBRARY, "--duration", "1s", "--period", "5ms", "--json", "--plot",
                  str(svg), stderr=subprocess.DEVNULL)
    return run.returncode, json.loads(run.stdout), svg


@pytest.fixture(scope="module")
def steady_run():
    run = monitor("--library", LIBRARY, "--duration", "1s", "--period", "20ms", "--steady",
                  "--json", stderr=subprocess.DEVNULL)
    return json.loads(run.stdout)


@pytest.fixture(scope="module")
def version():
    """The monitor's version and the library's, the same here, from the same build."""
    run = monitor("--library", LIBRARY, "--version")
    return run.stdout, run.stdout.split("\n")[0].split()[1]


KEYS = ["library_version", "schedule_error_blocks", "blocks", "missed", "jumps", "jumped",
        "largest_jump", "mismatched", "overtaken", "inconsistent", "period_us", "interval_us", "mean",
        "p50", "p99", "max", "received_interval_mean_us", "lateness_max_us", "receiver_priority",
        "cpu_percent"]


def all_keys(document):
    found = set()
    for key, value in document.items():
        found.add(key)
        if isinstance(value, dict):
            found |= all_keys(value)
    return found


def test_a_run_is_ok_and_reports_every_figure(plain_run, version):
    status, report, _ = plain_run
    assert status == 0
    assert report["ok"] is True, report
    assert set(KEYS) <= all_keys(report), report
    assert report["library_version"] == version[1]


DOCUMENT = Path(__file__).resolve().parents[2] / "docs" / "monitor.md"


def documented_fields():
    """docs/monitor.md's table of the JSON's fields: each name its rows' first cells give, with
    the rest of its row."""
    text = DOCUMENT.read_text()
    assert "\n## The JSON summary\n" in text, "docs/monitor.md has no table of the JSON's fields"
    section = text.split("\n## The JSON summary\n", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        if line.startswith("| `"):
            names, text = line[1:].split("|", 1)
            rows.update((name, text) for name in re.findall(r"`(\w+)`", names))
    return rows


def test_every_field_of_the_json_is_documented_and_no_other(steady_run):
    rows = documented_fields()
    assert sorted(steady_run) == sorted(rows), "docs/monitor.md's JSON fields differ"
    for name, value in steady_run.items():
        for inner in value if isinstance(value, dict) else ():
            assert f"`{inner}`" in rows[name], f"docs/monitor.md's {name} row lacks {inner}"


def test_a_steady_run_keeps_to_its_schedule_within_two_blocks_short_or_one_over(steady_run):
    assert -2 <= steady_run["schedule_error_blocks"] <= 1, steady_run


def test_a_steady_runs_median_lateness_is_under_a_period(steady_run):
    # Against each block's due time from the library's origin, on a machine that is not stopped.
    assert -1000 < steady_run["lateness_p50_us"] < 20000, steady_run
    assert steady_run["lateness_max_us"] >= steady_run["lateness_p99_us"], steady_run


def test_a_steady_run_tells_the_workers_jumps_from_its_own_misses(steady_run):
    assert steady_run["jumps"] >= 0 and steady_run["jumped"] >= 2 * steady_run["jumps"], steady_run
    assert (steady_run["largest_jump"] is None) == (steady_run["jumps"] == 0), steady_run


def test_a_relative_run_has_no_schedule_error_lateness_nor_real_time_worker(plain_run):
    _, report, _ = plain_run
    assert report["schedule_error_blocks"] is None
    assert report["lateness_p50_us"] is None and report["lateness_p99_us"] is None
    assert report["realtime"] is None and report["receiver_priority"] is None
    # The worker does not jump: every block passed is a miss of the monitor's.
    assert report["jumps"] is None and report["largest_jump"] is None, report


def may_raise_priorities():
    """Whether this process has CAP_SYS_NICE, which lets it take any real-time priority."""
    with open("/proc/self/status", encoding="utf-8") as status:
        effective = re.search(r"^CapEff:\s*([0-9a-f]+)$", status.read(), re.M)[1]
    return int(effective, 16) >> 23 & 1 == 1


def test_a_real_time_run_says_whether_the_system_granted_it_and_puts_the_receiver_below():
    run = monitor("--library", LIBRARY, "--duration", "200ms", "--period", "10ms", "--realtime",
                  "--json", stderr=subprocess.DEVNULL)
    report = json.loads(run.stdout)
    assert report["realtime"] in (True, False), run.stdout
    if report["realtime"]:
        # The worker's priority: 10, or what RLIMIT_RTPRIO allows less.
        worker = 10 if may_raise_priorities() else min(
            10, resource.getrlimit(resource.RLIMIT_RTPRIO)[0])
        below = f"SCHED_FIFO {worker - 1}" if worker > 1 else None
        assert report["receiver_priority"] == below, report
    else:
        assert report["receiver_priority"] is None, report


def test_a_polling_real_time_run_leaves_the_receiver_at_normal_priority_and_says_so():
    # Its loop never sleeps: raised, it would starve its processor.
    run = monitor("--library", LIBRARY, "--duration", "200ms", "--period", "10ms", "--realtime",
                  "--poll", "--quiet")
    assert run.returncode == 0, run.stderr
    (line,) = [line for line in lines(run.stdout) if line.startswith("real-time")]
    if line.startswith("real-time refused"):
        pytest.skip("no real-time worker granted here, so no receiver to leave below it")
    assert line == "real-time worker: granted; receiver at normal priority, as it polls", run.stdout


def without_real_time():
    resource.setrlimit(resource.RLIMIT_RTPRIO, (0, resource.getrlimit(resource.RLIMIT_RTPRIO)[1]))


def test_a_refused_real_time_worker_says_in_one_line_of_80_columns_how_to_get_one():
    # Without CAP_SYS_NICE (setpriv takes it from a privileged test) and with RLIMIT_RTPRIO 0.
    dropped = ["setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice"]
    if may_raise_priorities() and not shutil.which("setpriv"):
        pytest.skip("no setpriv to run the monitor without CAP_SYS_NICE")
    command = (dropped if may_raise_priorities() else []) + MONITOR
    run = subprocess.run(command + ["--library", LIBRARY, "--duration", "200ms", "--realtime",
                                    "--quiet"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         preexec_fn=without_real_time, timeout=LIMIT_S, check=False)
    assert run.returncode == 0, run.stderr
    (line,) = [line for line in lines(run.stdout) if line.startswith("real-time")]
    assert line == "real-time refused: sineblocks.h tells how to get it, at SINEBLOCKS_REALTIME", \
        run.stdout
    assert len(line) <= 80


def test_a_real_time_worker_at_period_0_is_not_started_and_the_error_names_no_library_twice():
    run = monitor("--library", LIBRARY, "--duration", "200ms", "--period", "0", "--realtime",
                  stdout=subprocess.DEVNULL)
    assert run.returncode == 2
    assert run.stderr == "sineblocks-monitor: error: a real-time worker needs a period above 0\n"


def test_json_without_a_terminal_leaves_stderr_empty_and_period_0_runs_back_to_back():
    run = monitor("--library", LIBRARY, "--duration", "1500ms", "--period", "0", "--json")
    assert run.stderr == "", run.stderr[:200]
    report = json.loads(run.stdout)
    assert report["asked_rate_hz"] is None and report["pacing"] == "back to back", report


def test_quiet_leaves_only_the_summary():
    # A relative run's: its figures, what its intervals are, why it runs below the asked rate, the
    # verdict; and the mean over all receipts only on a machine that made it miss a block.
    quiet = monitor("--library", LIBRARY, "--duration", "1500ms", "--quiet",
                    stderr=subprocess.STDOUT)
    summary = lines(quiet.stdout)
    passed = any("between all its receipts" in line for line in summary)
    assert re.match(r"[0-9]+ blocks received in 1\.", summary[0]), quiet.stdout
    assert len(summary) == 7 + passed and summary[-1] == "ok", quiet.stdout


def test_a_locale_without_utf_8_gets_ascii_and_one_block_is_1_block_received():
    # No figure yet after one block: the dash shows, in ASCII.
    run = monitor("--library", LIBRARY, "--duration", "300ms", "--period", "10s",
                  stderr=subprocess.STDOUT, env=with_env(LC_ALL="C"))
    assert not re.search(r"[^ -~\n]", run.stdout), run.stdout
    assert re.search(r"^1 block received in", run.stdout, re.M), run.stdout


def test_version_names_the_library_and_its_path(version):
    text, number = version
    assert f"library {number} ({LIBRARY})" in lines(text), text


def test_version_of_a_library_named_by_its_soname_shows_the_file_the_loader_found(version):
    folder = os.path.dirname(LIBRARY)
    run = monitor("--library", "libsineblocks.so.1", "--version",
                  env=with_env(LD_LIBRARY_PATH=folder))
    assert f"library {version[1]} ({folder}/libsineblocks.so.1)" in lines(run.stdout), run.stdout


def test_version_without_a_library_gives_the_monitors_then_the_reason_once(work, version):
    run = monitor("--library", str(work / "missing.so"), "--version")
    assert run.returncode == 2
    assert run.stdout.rstrip("\n") == f"sineblocks-monitor {version[1]}"
    assert len(lines(run.stderr)) == 1 and run.stderr.count("missing.so") == 1, run.stderr
    assert re.match(r"sineblocks-monitor: error: cannot load .*missing\.so: ", run.stderr)


def test_the_plot_replaces_an_older_one_with_well_formed_svg(plain_run):
    svg = plain_run[2].read_text()
    assert "<svg" in svg and "<polyline" in svg
    xml.dom.minidom.parseString(svg)


def close_stdout():
    os.close(1)


# Standard output that refuses what it is given (full, or closed) fails the command with the
# system's reason, as it fails the run.
@pytest.mark.parametrize("arguments,closed,reason", [
    (["--json", "--duration", "100ms"], False, "No space left on device"),
    (["--duration", "100ms"], False, "No space left on device"),
    (["--version"], False, "No space left on device"),
    (["--help"], False, "No space left on device"),
    (["--json", "--duration", "100ms"], True, "Bad file descriptor"),
])
def test_standard_output_that_refuses_fails_the_command(arguments, closed, reason):
    with open("/dev/full", "w", encoding="utf-8") as full:
        run = monitor("--library", LIBRARY, *arguments, stdout=full,
                      preexec_fn=close_stdout if closed else None)
    assert run.returncode == 1, run.stderr
    assert f"error: cannot write standard output: {reason}" in run.stderr, run.stderr


def test_a_polling_run_is_ok_with_no_control_characters_when_not_a_terminal():
    run = monitor("--library", LIBRARY, "--duration", "500ms", "--period", "0", "--poll")
    assert run.returncode == 0 and lines(run.stdout)[-1] == "ok", run.stdout
    assert "\r" not in run.stderr and "\x1b" not in run.stderr


# SIGHUP: the terminal closed, and a summary redirected to a file must still be written.
@pytest.mark.parametrize("sent", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=["INT", "TERM", "HUP"])
def test_a_signal_during_a_long_sleep_stops_at_once_with_the_summary(sent):
    # A user's terminal gives the monitor the default action for each, whatever this one has (a
    # background job ignores SIGINT, a run under nohup SIGHUP).
    started = time.monotonic()
    with subprocess.Popen(MONITOR + ["--library", LIBRARY, "--duration", "0", "--period", "30s"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          preexec_fn=lambda: signal.signal(sent, signal.SIG_DFL)) as child:
        time.sleep(0.5)
        child.send_signal(sent)
        output = child.communicate(timeout=LIMIT_S)[0]
    took_s = time.monotonic() - started
    assert child.returncode == 0 and lines(output)[-1] == "ok" and took_s < 5, \
        f"status {child.returncode} after {took_s:.1f} s, output: {output}"


def test_a_signal_ends_a_wait_at_once_not_when_its_slice_ends():
    # A slice of the wait (100 ms) begins as each plain status line is printed: a SIGTERM sent on
    # its first line would wait that slice out if only the slice's end saw it. At once is a few
    # thread wake-ups (about 0.5 to 24 ms pinned beside stress-ng), the slice's end 96 to 113 ms.
    with subprocess.Popen(MONITOR + ["--library", LIBRARY, "--duration", "0", "--period", "30s"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_DFL)) \
            as child:
        child.stderr.readline()
        sent = time.monotonic()
        child.send_signal(signal.SIGTERM)
        first = child.stdout.readline()
        took_ms = (time.monotonic() - sent) * 1000
        output = first + child.stdout.read()
        child.wait(timeout=LIMIT_S)
    assert child.returncode == 0 and lines(output)[-1] == "ok", output
    assert took_ms < 60, f"the summary came {took_ms:.0f} ms after the signal"


def test_a_run_with_no_block_says_so_exits_1_and_leaves_the_plot(tmp_path):
    keep = tmp_path / "keep.svg"
    keep.write_text("keep\n")
    run = monitor("--library", LIBRARY, "--duration", "1us", "--period", "10ms", "--plot",
                  str(keep), stderr=subprocess.DEVNULL)
    assert run.returncode == 1 and lines(run.stdout)[-1] == "FAILED: no block arrived", run.stdout
    assert keep.read_text() == "keep\n"


def test_a_library_that_does_not_load_leaves_the_plot(tmp_path):
    keep = tmp_path / "keep.svg"
    keep.write_text("keep\n")
    monitor("--library", str(tmp_path / "missing.so"), "--plot", str(keep))
    assert keep.read_text() == "keep\n"


def test_a_plot_in_a_missing_folder_fails_at_once_with_the_reason(tmp_path):
    run = monitor("--library", LIBRARY, "--plot", str(tmp_path / "no/such/folder/run.svg"),
                  stdout=subprocess.DEVNULL)
    assert run.returncode == 2, run.stderr
    assert re.search(r"cannot write .*: No such file or directory", run.stderr), run.stderr


def make_full_folder(path):
    path.mkdir()
    (path / "inside").touch()


# What the plot's path names and is not a regular file is refused before the run, and left as it
# was: the maker of it, and what still holds after.
@pytest.mark.parametrize("name,make,unchanged", [
    ("empty.svg", Path.mkdir, Path.is_dir),
    ("full.svg", make_full_folder, lambda path: (path / "inside").exists()),
    ("fifo.svg", os.mkfifo, Path.is_fifo),
])
def test_a_plot_path_that_is_not_a_regular_file_is_refused_before_the_run(tmp_path, name, make,
                                                                          unchanged):
    target = tmp_path / name
    make(target)
    run = monitor("--library", LIBRARY, "--duration", "300ms", "--plot", str(target))
    assert run.returncode == 2 and run.stdout == "", run.stdout
    assert len(lines(run.stderr)) == 1, run.stderr
    assert re.search(f"cannot write .*{name}: not a regular file", run.stderr), run.stderr
    assert unchanged(target)


def test_a_plot_that_cannot_be_written_at_the_end_fails_the_run(tmp_path):
    # A folder made at the plot's path during the run stays; the plot's failure is among the
    # JSON's failures, which come after the plot was tried.
    late = tmp_path / "late.svg"
    with subprocess.Popen(MONITOR + ["--library", LIBRARY, "--duration", "2s", "--period", "10ms",
                                     "--json", "--plot", str(late)],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True) as child:
        for _ in range(200):
            if list(tmp_path.glob(".late.svg.*.part")):
                break
            time.sleep(0.05)
        late.mkdir()
        output = child.communicate(timeout=LIMIT_S)[0]
    assert child.returncode == 1, output
    assert late.is_dir()
    report = json.loads(output)
    assert report["ok"] is False, report
    assert re.match(r"cannot write .*late\.svg: ", report["failures"][0]), report
    assert not list(tmp_path.rglob("*.part")), "a partial plot was left behind"


def test_a_signal_during_start_up_is_caught_and_the_monitor_ends_as_it_would_have(tmp_path):
    # The library is still being opened: a FIFO blocks that.
    slow = tmp_path / "slow.so"
    os.mkfifo(slow)
    with subprocess.Popen(MONITOR + ["--library", str(slow), "--duration", "100ms"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as child:
        time.sleep(2)  # well into its start-up, even under an emulator on a loaded machine
        child.send_signal(signal.SIGTERM)
        time.sleep(0.2)
        os.close(os.open(slow, os.O_RDWR))  # lets the open go on, to fail
        assert child.wait(timeout=LIMIT_S) == 2


# SIGHUP as nohup leaves it.
@pytest.mark.parametrize("sent", [signal.SIGTERM, signal.SIGHUP], ids=["TERM", "HUP"])
def test_a_signal_the_parent_set_to_be_ignored_stays_ignored(sent):
    with subprocess.Popen(MONITOR + ["--library", LIBRARY, "--duration", "1s", "--period", "10ms"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          preexec_fn=lambda: signal.signal(sent, signal.SIG_IGN)) as child:
        time.sleep(0.3)
        child.send_signal(sent)
        output = child.communicate(timeout=LIMIT_S)[0]
    assert child.returncode == 0, output
    assert re.search(r"^[0-9]* blocks received in 1\.", output, re.M), output


def on_terminal(width, *args):
    """What the monitor shows on a terminal of `width` columns, each rewrite of the live line on a
    line of its own."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, width, 0, 0))
    with subprocess.Popen(MONITOR + list(args), stdin=slave, stdout=slave, stderr=slave):
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's other end is closed
                break
            if not chunk:
                break
            seen += chunk
    os.close(master)
    return seen.decode().replace("\x1b[K", "").replace("\r\n", "\n").replace("\r", "\n")


# The live line and then the summary, both on the terminal; a steady run's live line keeps its
# lateness, what --steady is for.
@pytest.mark.parametrize("width", [80, 60])
def test_on_a_terminal_every_refresh_of_the_live_line_and_the_summary_fit(width):
    text = on_terminal(width, "--library", LIBRARY, "--period", "1ms", "--duration", "1s",
                       "--steady")
    assert max(len(line) for line in text.split("\n")) <= width, text
    assert "late p99" in text and re.search(r"^ok$", text, re.M), text


@pytest.fixture(scope="module")
def far_library(work):
    """The library in a folder whose path is longer than a terminal is wide."""
    folder = work / ("a-folder-whose-name-is-long-enough-to-pass-eighty-columns-" * 2)
    folder.mkdir()
    shutil.copy(LIBRARY, folder / "libsineblocks.so.1")
    return folder / "libsineblocks.so.1"


# Text for people fits a terminal; not on one (a pipe, a file), each line stays whole for the
# scripts that parse it.
def test_help_and_version_fit_a_terminal_and_are_not_wrapped_elsewhere(far_library, version):
    shown = on_terminal(60, "--library", str(far_library), "--version") + on_terminal(60, "--help")
    for line in shown.rstrip("\n").split("\n"):
        # A word longer than the room (the path) stays whole on a line of its own.
        assert len(line) <= 60 or line.strip() == f"({far_library})", shown
    piped = monitor("--library", str(far_library), "--version")
    assert f"library {version[1]} ({far_library})" in lines(piped.stdout), piped.stdout
    help_text = monitor("--help").stdout
    assert any(line.startswith("  --period") and line.endswith("at most 4294967.295999s")
               for line in lines(help_text)), help_text


def test_without_a_terminal_the_status_lines_and_the_summary_fit_80_columns():
    # The plain status lines, and the summary of a steady real-time run, written within 80.
    run = monitor("--library", LIBRARY, "--period", "1ms", "--duration", "1500ms", "--steady",
                  "--realtime")
    for text in (run.stderr, run.stdout):
        assert max(len(line) for line in lines(text)) <= 80, text
    assert "lateness p50" in run.stderr and "worker jumps" in run.stdout, run.stderr + run.stdout


# Each refusal of bad input: the arguments (a run of 100 ms follows unless they give a duration),
# then what the one line of error must hold. Each kind of duration refused has a row of the
# duration unit table; two here show the options pass the reason on.
@pytest.mark.parametrize("arguments,expected", [
    (["--frobnicate"], r"error: unknown option --frobnicate \(--help lists the options\)$"),
    (["--peroid", "5ms"], r"error: unknown option --peroid: did you mean --period\?$"),
    (["2s", "--durations", "2s"], r"error: unknown option --durations: did you mean --duration\?$"),
    (["10ms"], r"error: unexpected argument '10ms' \(--help lists the options\)$"),
    # As the options are given, in the monitor's words, not the parser's.
    (["--period", "5ms", "--period", "10ms"], r"error: --period is given more than once: give it "
                                               r"once$"),
    (["--duration", "1s", "--duration", "2s"],
     r"error: --duration is given more than once: give it once$"),
    (["--quiet=no"], r"error: --quiet takes no value$"),
    (["--version=yes"], r"error: --version takes no value$"),
    (["--period", "10parsecs"], "unknown unit 'parsecs'"),
    (["--period", "4294967296ms"], r"too long: at most 4294967\.295999s"),
    (["--duration", "4294967296s"], "too long"),
    (["--plot", "{work}/out.png"], r"ends in \.svg"),
    (["--plot", ""], r"ends in \.svg, not ''"),
    (["--library", "{work}/missing.so"], "cannot load"),
    (["--library", "/usr/bin/env"], "cannot load"),
    (["--library", FAILING_THREADS], "has no entry point debuter"),
    (["--library", ""], "needs the path"),
], ids=lambda value: " ".join(value) if isinstance(value, list) else None)
def test_bad_input_gives_one_line_of_error_and_status_2(work, arguments, expected):
    arguments = [argument.format(work=work) for argument in arguments]
    # A run of 100 ms, should the input be taken.
    run = monitor(*arguments, *([] if "--duration" in arguments else ["--duration", "100ms"]),
                  stdout=subprocess.DEVNULL)
    assert run.returncode == 2, run.stderr
    assert len(lines(run.stderr)) == 1, run.stderr
    assert re.search(expected, run.stderr.rstrip("\n")), run.stderr


# A value option last on the line, or with "=" and nothing after it.
@pytest.mark.parametrize("arguments,expected", [
    (["--period"], "--period needs its DURATION"),
    (["--duration", "1s", "--period="], "--period needs its DURATION"),
    (["--plot"], "--plot needs its FILE.svg"),
    (["--library"], "--library needs its PATH"),
], ids=lambda value: " ".join(value) if isinstance(value, list) else None)
def test_an_option_without_its_value_says_what_it_needs(arguments, expected):
    run = monitor(*arguments, stdout=subprocess.DEVNULL)
    assert run.returncode == 2, run.stderr
    assert run.stderr == f"sineblocks-monitor: error: {expected}\n", run.stderr


# Where the monitor looked for a library it did not find, and why a bare name misses the file in
# the current folder: the hint on the error's one line.
@pytest.mark.parametrize("bare", [False, True], ids=["not given", "a bare name"])
def test_a_library_not_found_gives_its_hint_on_the_one_line_of_error(tmp_path, bare):
    alone = tmp_path / "bin"
    alone.mkdir()
    if bare:
        shutil.copy(LIBRARY, tmp_path / "libsineblocks.so.1")
        command = MONITOR + ["--library", "libsineblocks.so.1"]
        hint = ("; a bare name goes to the system loader, which does not look in the current "
                "folder: give --library ./libsineblocks.so.1 for the file here")
    else:
        shutil.copy(MONITOR_PROGRAM, alone / "sineblocks-monitor")  # no library beside it
        command = EMULATOR + [str(alone / "sineblocks-monitor")]
        hint = f"; looked beside the monitor (in {alone}), in "
    run = subprocess.run(command + ["--duration", "100ms"], cwd=tmp_path, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, env=with_env(LD_LIBRARY_PATH=""),
                         timeout=LIMIT_S, check=False)
    if run.returncode == 0:
        pytest.skip("the system loader finds an installed libsineblocks.so.1")
    assert run.returncode == 2 and len(lines(run.stderr)) == 1, run.stderr
    assert run.stderr.startswith("sineblocks-monitor: error: cannot load libsineblocks.so.1: ")
    assert hint in run.stderr, run.stderr


def test_a_worker_that_cannot_start_gives_one_line_of_error_and_status_2():
    # The preloaded pthread_create fails. A sanitizer's runtime would insist on being loaded
    # first, the preload only forwards to it. Under an emulator the preload is for the emulated
    # program only (-E), not the emulator.
    changes = dict(LD_PRELOAD=FAILING_THREADS, SINEBLOCKS_TEST_FAIL_THREADS="1")
    if EMULATOR:
        command = EMULATOR + [arg for name, value in changes.items()
                              for arg in ("-E", f"{name}={value}")] + [MONITOR_PROGRAM]
        env = None
    else:
        command = [MONITOR_PROGRAM]
        env = with_env(ASAN_OPTIONS="verify_asan_link_order=0", **changes)
    run = subprocess.run(command + ["--library", LIBRARY, "--duration", "1s"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env,
                         timeout=LIMIT_S, check=False)
    assert run.returncode == 2 and len(lines(run.stderr)) == 1, run.stderr
    assert "could not be started" in run.stderr, run.stderr


# A library of 1.0's entry points alone: it runs paced as debuter paces, and the monitor refuses
# only what needs a later library, naming both versions.
needs_1_0 = pytest.mark.skipif(not LIBRARY_1_0, reason="no 1.0 library given")
OLD = ["--library", LIBRARY_1_0 or "", "--period", "5ms", "--duration", "300ms", "--quiet"]


@needs_1_0
def test_a_1_0_library_runs_ok():
    run = monitor(*OLD, stderr=subprocess.STDOUT)
    assert run.returncode == 0 and lines(run.stdout)[-1] == "ok", run.stdout


@needs_1_0
def test_version_with_a_1_0_library_names_1_0_0():
    run = monitor(*OLD, "--version", stderr=subprocess.STDOUT)
    assert "library 1.0.0" in run.stdout, run.stdout


@needs_1_0
def test_a_steady_start_with_a_1_0_library_is_refused_naming_both_versions():
    run = monitor(*OLD, "--steady", stdout=subprocess.DEVNULL)
    assert run.returncode == 2, run.stderr
    assert "needs library 1.1.0 or later; the loaded one is 1.0.0" in run.stderr, run.stderr


# The main job's script, pointed at this build: configured already, it is only built again (make
# still lists each target), and its standard output must be the monitor's alone.
RUN_SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "run.sh"
runs_natively = pytest.mark.skipif(bool(EMULATOR), reason="run.sh runs the monitor natively")


def run_script(build, *args):
    return subprocess.run(["bash", str(RUN_SCRIPT), *args], capture_output=True, text=True,
                          env=with_env(SINEBLOCKS_BUILD_DIR=str(build)), timeout=LIMIT_S,
                          check=False)


@runs_natively
def test_the_run_scripts_standard_output_is_the_monitors_json_alone():
    run = run_script(Path(MONITOR_PROGRAM).parent, "--json", "--duration", "200ms")
    assert run.returncode == 0, run.stderr[-2000:]
    assert json.loads(run.stdout)["ok"] is True, run.stdout


@runs_natively
def test_a_failed_build_of_the_run_script_ends_on_standard_error_and_runs_nothing(tmp_path):
    (tmp_path / "CMakeCache.txt").write_text("not a cache\n")
    run = run_script(tmp_path, "--json", "--duration", "200ms")
    assert run.returncode == 1 and run.stdout == "", run.stdout
    assert "could not find CMAKE_GENERATOR" in run.stderr, run.stderr
    assert f"whole output is in {tmp_path}/build.log" in run.stderr, run.stderr


def test_help_lists_the_options_and_the_longest_period():
    run = monitor("--help")
    words = " ".join(run.stdout.split())  # the lines are fitted to 80 columns
    assert "--period" in words and "at most 4294967.295999s" in words, run.stdout
