#!/usr/bin/env bash
# sineblocks-monitor against the real library: a short run reports ok (text and JSON, waiting and
# polling, with a plot), Ctrl-C still ends with a summary, and each kind of bad input gives a
# one-line error and exit status 2, and so does a worker that cannot start.
# Usage: check_monitor.sh MONITOR LIBRARY FAILING_THREAD_CREATION_LIBRARY [EMULATOR...]
set -uo pipefail
library=$2
failing_threads=$3
# The monitor as a command, through the emulator when it is built for another processor.
monitor=("${@:4}" "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

echo 'an older plot' >"$work/run.svg" # which the run replaces
json=$("${monitor[@]}" --library "$library" --duration 1s --period 5ms --json --plot "$work/run.svg" 2>/dev/null)
status=$?
[ $status -eq 0 ] || fail "a run exited $status"
grep -q '"ok":true' <<<"$json" || fail "no ok in: $json"
for key in library_version schedule_error_blocks blocks missed mismatched overtaken inconsistent period_us interval_us mean p50 p99 max cpu_percent; do
  grep -q "\"$key\":" <<<"$json" || fail "JSON lacks $key"
done
# A steady run keeps to its schedule: within two blocks short or one over of it.
steady=$("${monitor[@]}" --library "$library" --duration 1s --period 20ms --steady --json 2>/dev/null)
error=$(sed -n 's/.*"schedule_error_blocks":\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$steady")
[ -n "$error" ] && [ "$error" -ge -2 ] && [ "$error" -le 1 ] || fail "steady run's schedule error: $steady"
grep -q '"schedule_error_blocks":null' <<<"$json" || fail "a relative run has a schedule error"
# A steady run's lateness against each block's due time (from the library's origin): numbers, and
# no more than a period at the median on a machine that is not stopped; none for a relative run.
late=$(sed -n 's/.*"lateness_p50_us":\([0-9.e+-]*\).*/\1/p' <<<"$steady")
[ -n "$late" ] && awk -v l="$late" 'BEGIN { exit !(l > -1000 && l < 20000) }' ||
  fail "steady run's lateness: $steady"
grep -q '"lateness_p50_us":null,"lateness_p99_us":null' <<<"$json" || fail "a relative run has a lateness"
# A real-time worker: whether the system granted it, in the JSON (null when not asked); never at
# period 0.
realtime=$("${monitor[@]}" --library "$library" --duration 200ms --period 10ms --realtime --json 2>/dev/null)
grep -qE '"realtime":(true|false)' <<<"$realtime" || fail "real-time run: $realtime"
grep -q '"realtime":null' <<<"$json" || fail "a run that asked for no real-time worker says one"
"${monitor[@]}" --library "$library" --duration 200ms --period 0 --realtime >/dev/null 2>"$work/rt0" &&
  fail "a real-time worker at period 0 was started"
grep -q 'needs a period above 0' "$work/rt0" || fail "real-time at period 0 said: $(cat "$work/rt0")"

# With --json and no terminal, standard error stays empty; --quiet leaves only the summary.
"${monitor[@]}" --library "$library" --duration 1500ms --period 0 --json >"$work/zero.json" 2>"$work/zero.err"
[ -s "$work/zero.err" ] && fail "progress on stderr with --json: $(head -c 200 "$work/zero.err")"
grep -q '"asked_rate_hz":null' "$work/zero.json" && grep -q '"pacing":"back to back"' "$work/zero.json" ||
  fail "period 0 in the JSON: $(cat "$work/zero.json")"
quiet=$("${monitor[@]}" --library "$library" --duration 1500ms --quiet 2>&1)
[ "$(wc -l <<<"$quiet")" -eq 4 ] || fail "--quiet printed more than the summary: $quiet"
# A locale without UTF-8 gets ASCII, its dash included (no figure yet after one block).
ascii=$(LC_ALL=C "${monitor[@]}" --library "$library" --duration 300ms --period 10s 2>&1)
LC_ALL=C grep -q '[^ -~]' <<<"$ascii" && fail "not ASCII under LC_ALL=C: $ascii"
grep -q '^1 block in' <<<"$ascii" || fail "one block is not '1 block': $ascii"

# The monitor's own version and the library's: the same here, from the same build.
versions=$("${monitor[@]}" --library "$library" --version)
version=$(head -n 1 <<<"$versions" | awk '{ print $2 }')
grep -qxF "library $version ($library)" <<<"$versions" || fail "--version says: $versions"
# Named by its SONAME, the library is shown as the file the system loader found.
found=$(LD_LIBRARY_PATH=$(dirname "$library") "${monitor[@]}" --library libsineblocks.so.1 --version)
grep -qxF "library $version ($(dirname "$library")/libsineblocks.so.1)" <<<"$found" ||
  fail "--version of a library by its SONAME says: $found"
# A library that does not load: the monitor's version, then the reason once, and exit status 2.
versions=$("${monitor[@]}" --library "$work/missing.so" --version 2>"$work/version.err")
status=$?
[ $status -eq 2 ] && [ "$versions" = "sineblocks-monitor $version" ] &&
  [ "$(wc -l <"$work/version.err")" -eq 1 ] &&
  [ "$(grep -o 'missing\.so' "$work/version.err" | wc -l)" -eq 1 ] &&
  grep -q '^sineblocks-monitor: error: cannot load .*missing\.so: ' "$work/version.err" ||
  fail "--version without a library: status $status, '$versions', $(cat "$work/version.err")"
grep -qF "\"library_version\":\"$version\"" <<<"$json" || fail "the JSON's library_version is not $version"
grep -q '<svg' "$work/run.svg" && grep -q '<polyline' "$work/run.svg" || fail "no SVG plot"
/usr/bin/python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$work/run.svg" ||
  fail "the SVG is not well-formed XML"

# Standard output that refuses what it is given (full, or closed) fails the command with the
# system's reason, as it fails the run.
closed_cases=(
  "--json --duration 100ms|>/dev/full|No space left on device"
  "--duration 100ms|>/dev/full|No space left on device"
  "--version|>/dev/full|No space left on device"
  "--help|>/dev/full|No space left on device"
  "--json --duration 100ms|>&-|Bad file descriptor"
)
for case in "${closed_cases[@]}"; do
  IFS='|' read -r arguments redirection expected <<<"$case"
  # shellcheck disable=SC2086
  output=$(eval '"${monitor[@]}" --library "$library" $arguments 2>&1 '"$redirection")
  status=$?
  [ $status -eq 1 ] && grep -q "error: cannot write standard output: $expected" <<<"$output" ||
    fail "'$arguments' $redirection: status $status, said: $output"
done

text=$("${monitor[@]}" --library "$library" --duration 500ms --period 0 --poll 2>"$work/status")
[ $? -eq 0 ] && tail -n 1 <<<"$text" | grep -qx ok || fail "polling run: $text"
grep -q $'\r\|\x1b' "$work/status" && fail "control characters in the status when not a terminal"

# Ctrl-C and SIGTERM during a 30 s sleep: the worker stops at once and the summary is printed.
for signal in INT TERM; do
  started=$(date +%s%N)
  # A background job of this shell starts with SIGINT ignored, which the monitor keeps; a user's
  # terminal gives it the default.
  env --default-signal=INT "${monitor[@]}" --library "$library" --duration 0 --period 30s \
    >"$work/interrupted" 2>/dev/null &
  pid=$!
  sleep 0.5
  kill -$signal $pid
  wait $pid
  status=$?
  took_ms=$((($(date +%s%N) - started) / 1000000))
  [ $status -eq 0 ] && tail -n 1 "$work/interrupted" | grep -qx ok && [ $took_ms -lt 5000 ] ||
    fail "SIG$signal: status $status after $took_ms ms, output: $(cat "$work/interrupted")"
done

# A run that is not ok says which condition failed and exits 1: here, too short for any block.
# It leaves an existing plot as it was, as does a library that does not load; a plot that cannot
# be written fails at once with the system's reason.
echo keep >"$work/keep.svg"
text=$("${monitor[@]}" --library "$library" --duration 1us --period 10ms --plot "$work/keep.svg" 2>/dev/null)
status=$?
[ $status -eq 1 ] && tail -n 1 <<<"$text" | grep -qx 'FAILED: no block arrived' ||
  fail "a failed run exited $status: $text"
"${monitor[@]}" --library "$work/missing.so" --plot "$work/keep.svg" >/dev/null 2>&1
[ "$(cat "$work/keep.svg")" = keep ] || fail "a failed run touched an existing plot"
output=$("${monitor[@]}" --library "$library" --plot "$work/no/such/folder/run.svg" 2>&1 >/dev/null)
[ $? -eq 2 ] && grep -q 'cannot write .*: No such file or directory' <<<"$output" ||
  fail "an unwritable plot: $output"
# What the plot's path names and is not a regular file (a folder, empty or not; a FIFO) is refused
# before the run, and left as it was.
mkdir "$work/empty.svg" "$work/full.svg"
touch "$work/full.svg/inside"
mkfifo "$work/fifo.svg"
for target in empty.svg full.svg fifo.svg; do
  summary=$("${monitor[@]}" --library "$library" --duration 300ms --plot "$work/$target" 2>"$work/refused")
  status=$?
  [ $status -eq 2 ] && [ -z "$summary" ] && [ "$(wc -l <"$work/refused")" -eq 1 ] &&
    grep -q "cannot write .*$target: not a regular file" "$work/refused" ||
    fail "--plot onto $target: status $status, summary '$summary', error: $(cat "$work/refused")"
done
[ -d "$work/empty.svg" ] && [ -e "$work/full.svg/inside" ] && [ -p "$work/fifo.svg" ] ||
  fail "a refused --plot target was changed"
# A folder made at the plot's path during the run stays, and the plot's failure is the run's: it
# is among the JSON's failures, which come after the plot was tried, and the exit status is 1.
"${monitor[@]}" --library "$library" --duration 2s --period 10ms --json --plot "$work/late.svg" \
  >"$work/late.json" 2>/dev/null &
pid=$!
for _ in $(seq 200); do
  [ -n "$(find "$work" -name '.late.svg.*.part')" ] && break
  sleep 0.05
done
mkdir "$work/late.svg"
wait $pid
status=$?
[ $status -eq 1 ] && [ -d "$work/late.svg" ] && grep -q '"ok":false' "$work/late.json" &&
  grep -q '"failures":\["cannot write [^"]*late.svg: ' "$work/late.json" ||
  fail "a plot that could not be written at the end: status $status, $(cat "$work/late.json")"
[ -z "$(find "$work" -name '*.part')" ] || fail "a partial plot was left behind"

# A signal during start-up (here while the library is still being opened: a FIFO blocks that)
# does not kill the monitor: it is caught, and the monitor ends as it would have.
mkfifo "$work/slow.so"
"${monitor[@]}" --library "$work/slow.so" --duration 100ms >/dev/null 2>&1 &
pid=$!
sleep 2 # well into its start-up, even under an emulator on a loaded machine
kill -TERM $pid
sleep 0.2
: <>"$work/slow.so" # lets the open go on, to fail
wait $pid
status=$?
[ $status -eq 2 ] || fail "SIGTERM during start-up: status $status"

# A SIGTERM that the parent set to be ignored stays ignored: the run goes on to its end.
(
  trap '' TERM
  "${monitor[@]}" --library "$library" --duration 1s --period 10ms >"$work/ignored" 2>/dev/null &
  pid=$!
  sleep 0.3
  kill -TERM $pid
  wait $pid
) 
status=$?
[ $status -eq 0 ] && grep -q '^[0-9]* blocks in 1\.' "$work/ignored" ||
  fail "an ignored SIGTERM: status $status, output: $(cat "$work/ignored")"

# On an 80-column terminal every refresh of the live line fits in 80 columns.
widest=$(/usr/bin/python3 - "${monitor[@]}" --library "$library" --period 1ms --duration 1s <<'PY'
import fcntl, os, pty, struct, subprocess, sys, termios
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
child = subprocess.Popen(sys.argv[1:], stdin=slave, stdout=subprocess.DEVNULL, stderr=slave)
os.close(slave)
seen = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
child.wait()
text = seen.decode().replace("\x1b[K", "").replace("\r\n", "\n").replace("\r", "\n")
print(max(len(line) for line in text.split("\n")))
PY
)
[ "${widest:-999}" -le 80 ] || fail "the live line took $widest columns of 80"

# Bad input: each case is arguments, then the text the error must contain.
bad_cases=(
  "--frobnicate|not expected: --frobnicate\. Run with --help for the options\.$"
  "--peroid 5ms|not expected: .*--peroid.*\. Run with --help for the options\.$"
  "--period 10parsecs|unknown unit 'parsecs'"
  "--period 10|needs a unit"
  "--period 10m|the units are s, ms and us, in lower case"
  "--period 10MS|unknown unit 'MS'"
  "--period 1e3us|unknown unit 'e3us'"
  "--period 4294967296ms|too long: at most 4294967.295999s"
  "--period 4294967.296s|too long"
  "--period 4294967.5s|too long"
  "--duration 4294967296s|too long"
  "--period 1.5us|finer than a microsecond"
  "--plot $work/out.png|ends in .svg"
  "--library $work/missing.so|cannot load"
  "--library /usr/bin/env|cannot load"
  "--library $failing_threads|has no entry point debuter"
)
for case in "${bad_cases[@]}"; do
  arguments=${case%%|*}
  expected=${case#*|}
  # shellcheck disable=SC2086
  output=$("${monitor[@]}" $arguments --duration 100ms 2>&1 >/dev/null)
  status=$?
  [ $status -eq 2 ] || fail "'$arguments' exited $status, not 2"
  [ "$(wc -l <<<"$output")" -eq 1 ] || fail "'$arguments' printed more than one line: $output"
  grep -q -- "$expected" <<<"$output" || fail "'$arguments' said '$output', not '$expected'"
done

# No thread to be had: the preloaded pthread_create fails. (A sanitizer's runtime would insist on
# being loaded first; the preload only forwards to it.)
# Under an emulator the preload is set for the emulated program only (-E), not the emulator.
if [ $# -gt 3 ]; then
  without_threads=("${@:4}" -E "LD_PRELOAD=$failing_threads" -E SINEBLOCKS_TEST_FAIL_THREADS=1 "$1")
else
  without_threads=(env "LD_PRELOAD=$failing_threads" SINEBLOCKS_TEST_FAIL_THREADS=1
    ASAN_OPTIONS=verify_asan_link_order=0 "$1")
fi
output=$("${without_threads[@]}" --library "$library" --duration 1s 2>&1 >/dev/null)
status=$?
[ $status -eq 2 ] && [ "$(wc -l <<<"$output")" -eq 1 ] && grep -q 'could not be started' <<<"$output" ||
  fail "without threads: status $status, output: $output"

output=$("${monitor[@]}" --plot '' --duration 100ms 2>&1 >/dev/null)
[ $? -eq 2 ] && grep -q "ends in .svg, not ''" <<<"$output" || fail "--plot '': $output"

output=$("${monitor[@]}" --library '' --duration 100ms 2>&1 >/dev/null)
[ $? -eq 2 ] && grep -q 'needs the path' <<<"$output" || fail "--library '': $output"

# A library of 1.0's entry points alone: it runs paced as debuter paces, and the monitor refuses
# only what needs a later library, naming both versions.
if [ -n "${SINEBLOCKS_LIBRARY_1_0:-}" ]; then
  old=("${monitor[@]}" --library "$SINEBLOCKS_LIBRARY_1_0" --period 5ms --duration 300ms --quiet)
  output=$("${old[@]}" 2>&1)
  [ $? -eq 0 ] && [ "$(tail -n 1 <<<"$output")" = ok ] || fail "with a 1.0 library: $output"
  "${old[@]}" --version 2>&1 | grep -q 'library 1\.0\.0' || fail "--version with a 1.0 library"
  output=$("${old[@]}" --steady 2>&1 >/dev/null)
  [ $? -eq 2 ] && grep -q 'needs library 1\.1\.0 or later; the loaded one is 1\.0\.0' <<<"$output" ||
    fail "a steady start with a 1.0 library: $output"
fi

help=$("${monitor[@]}" --help)
grep -q -- '--period' <<<"$help" && grep -q 'at most 4294967.295999s' <<<"$help" ||
  fail "--help does not list the options and the longest period"

[ $failures -eq 0 ] && echo "monitor ok"
exit $((failures > 0))
