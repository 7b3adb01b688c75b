#!/usr/bin/env bash
# The test command's summary (scripts/test_legs.sh) over fake legs: one passing, one passing with
# tests skipped and disabled, one whose tests fail, one whose build fails. The run must fail, name
# each step as it begins, name each leg's outcome in a line of its own with the tests that did not
# run beside those that did, and show, within its last 40 lines, the failing test's output and
# the compiler's error.
# Usage: check_test_legs.sh SOURCE_DIR
set -uo pipefail
source "$1/scripts/test_legs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# ctest's lines for FAILED failing, PASSED passing, SKIPPED skipped and DISABLED disabled tests,
# in that order, the summary counting all but the disabled ones, as ctest's does.
ctest_lines() {
  local failed=$1 passed=$2 skipped=${3:-0} disabled=${4:-0}
  local counted=$((failed + passed + skipped)) all=$((failed + passed + skipped + disabled)) i
  for i in $(seq "$passed"); do echo "$i/$all Test #$i: case_$i ....   Passed    0.01 sec"; done
  for i in $(seq $((passed + 1)) $((passed + skipped))); do
    echo "$i/$all Test #$i: case_$i ....***Skipped   0.00 sec"
  done
  for i in $(seq $((passed + skipped + 1)) $((passed + skipped + disabled))); do
    echo "$i/$all Test #$i: case_$i ....***Not Run (Disabled)   0.00 sec"
  done
  if [ "$failed" -gt 0 ]; then
    echo "$all/$all Test #$all: case_broken ....***Failed    0.02 sec"
    echo "case_broken: expected 1024 samples, got 1000"
    for i in $(seq 15); do echo "  sample $i: 0.0062831 != 0.0062832"; done
    echo "67% tests passed, $failed tests failed out of $counted"
  else
    echo "100% tests passed, 0 tests failed out of $counted"
  fi
  if [ $((skipped + disabled)) -gt 0 ]; then
    echo "The following tests did not run:"
    for i in $(seq $((passed + 1)) $((passed + skipped))); do
      printf '\t%3d - case_%d (Skipped)\n' "$i" "$i"
    done
    for i in $(seq $((passed + skipped + 1)) $((passed + skipped + disabled))); do
      printf '\t%3d - case_%d (Disabled)\n' "$i" "$i"
    done
  fi
  if [ "$failed" -gt 0 ]; then
    echo "The following tests FAILED:"
    printf '\t%3d - case_broken (Failed)\n' "$all"
    echo "Errors while running CTest"
    return 8
  fi
}
# Each step of a leg must have been named on the run's output before it runs.
announced() { grep -qx "  $1: $2" "$work/out" || echo "UNANNOUNCED $1 $2"; }
passing() {
  announced "$@"
  case $2 in build) echo "[100%] Built target x" ;; test) ctest_lines 0 3 ;; esac
}
skipping() { [ "$2" != test ] || ctest_lines 0 172 5 1; }
failing_test() { [ "$2" != test ] || ctest_lines 1 57 3; }
failing_build() {
  [ "$2" = build ] || return 0
  echo "src/producer.cpp:12:3: error: 'fill' was not declared"
  for i in $(seq 50); do echo "[ $i%] Building CXX object unrelated_$i.o"; done
  false
}

{
  run_leg good "$work/logs/good.log" "configure build test" passing
  run_leg skips "$work/logs/skips.log" "configure build test" skipping
  run_leg tests "$work/logs/tests.log" "configure build test" failing_test
  run_leg compile "$work/logs/compile.log" "configure build test" failing_build
  skip_legs "far near" "no tools" "install them"
  finish_legs
} >"$work/out" 2>&1
status=$?
[ $status -ne 0 ] || fail "the run succeeded with two failed legs"
end=$(tail -n 40 "$work/out")
expect() { grep -qF -- "$1" <<<"$end" || fail "the last 40 lines lack: $1"; }
expect "good       passed, 3 tests, "
expect "skips      passed, 178 tests, 5 skipped, 1 not run (disabled), "
expect "tests      FAILED, 1 of 61 tests failed, 3 skipped, "
expect "compile    FAILED in the build step, "
expect "far        skipped (no tools)"
expect "case_broken: expected 1024 samples, got 1000"
expect "61 - case_broken (Failed)"
expect "error: 'fill' was not declared"
grep -q 'unrelated_20\.o' <<<"$end" && fail "the failing part of a long log is not shortened"
grep -q 'case_1 \.' <<<"$end" && fail "the passing tests' lines are shown"
grep -q "^--- step: test" "$work/logs/tests.log" || fail "a leg's log lacks its steps"
unannounced=$(grep UNANNOUNCED "$work/logs/good.log")
[ -z "$unannounced" ] || fail "a step ran before it was named: $unannounced"
steps=$(grep -E '^  [a-z]+: [a-z]+$' "$work/out")
expected_steps=$(
  for leg in good skips tests; do printf '  %s: %s\n' $leg configure $leg build $leg test; done
  printf '  compile: %s\n' configure build
)
[ "$steps" = "$expected_steps" ] || fail "the steps named are: $(paste -sd ' ' <<<"$steps")"
[ $failures -eq 0 ] || { cat "$work/out"; exit 1; }
echo "test legs: steps, outcomes, tests not run, failing parts and the exit status as expected"
