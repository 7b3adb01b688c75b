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

json=$("${monitor[@]}" --library "$library" --duration 1s --period 5ms --json --plot "$work/run.svg" 2>/dev/null)
status=$?
[ $status -eq 0 ] || fail "a run exited $status"
grep -q '"ok":true' <<<"$json" || fail "no ok in: $json"
for key in blocks missed mismatched overtaken inconsistent period_us interval_us mean p50 p99 max cpu_percent; do
  grep -q "\"$key\":" <<<"$json" || fail "JSON lacks $key"
done
grep -q '<svg' "$work/run.svg" && grep -q '<polyline' "$work/run.svg" || fail "no SVG plot"
/usr/bin/python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$work/run.svg" ||
  fail "the SVG is not well-formed XML"

text=$("${monitor[@]}" --library "$library" --duration 500ms --period 0 --poll 2>"$work/status")
[ $? -eq 0 ] && tail -n 1 <<<"$text" | grep -qx ok || fail "polling run: $text"
grep -q $'\r\|\x1b' "$work/status" && fail "control characters in the status when not a terminal"

"${monitor[@]}" --library "$library" --duration 0 --period 10ms >"$work/interrupted" 2>/dev/null &
pid=$!
sleep 0.5
kill -INT $pid
wait $pid
status=$?
[ $status -eq 0 ] && tail -n 1 "$work/interrupted" | grep -qx ok ||
  fail "Ctrl-C: status $status, output: $(cat "$work/interrupted")"

# Bad input: each case is arguments, then the text the error must contain.
bad_cases=(
  "--frobnicate|frobnicate"
  "--period 10parsecs|needs a unit"
  "--period 4294967296ms|too long"
  "--duration 5000000000us|too long"
  "--period 1.5us|finer than a microsecond"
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

grep -q -- '--period' <<<"$("${monitor[@]}" --help)" || fail "--help does not list the options"

[ $failures -eq 0 ] && echo "monitor ok"
exit $((failures > 0))
