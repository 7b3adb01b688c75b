#!/usr/bin/env bash
# The test command's summary (scripts/test_legs.sh) over fake legs: one passing, one whose tests
# fail, one whose build fails. The run must fail, name each leg's outcome in a line of its own,
# and show, within its last 40 lines, the failing test's output and the compiler's error.
# Usage: check_test_legs.sh SOURCE_DIR
set -uo pipefail
source "$1/scripts/test_legs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

ctest_lines() {
  for i in $(seq "$2"); do echo "$i/$2 Test #$i: case_$i ....   Passed    0.01 sec"; done
  if [ "$1" -gt 0 ]; then
    echo "$(($2 + 1))/$(($2 + 1)) Test #$(($2 + 1)): case_broken ....***Failed    0.02 sec"
    echo "case_broken: expected 1024 samples, got 1000"
    for i in $(seq 15); do echo "  sample $i: 0.0062831 != 0.0062832"; done
    echo "67% tests passed, $1 tests failed out of $(($2 + 1))"
    echo "The following tests FAILED:"
    echo "      $(($2 + 1)) - case_broken (Failed)"
    echo "Errors while running CTest"
    return 8
  fi
  echo "100% tests passed, 0 tests failed out of $2"
}
passing() { step configure && step build && echo "[100%] Built target x" && step test && ctest_lines 0 3; }
failing_test() { step configure && step build && step test && ctest_lines 1 60; }
failing_build() {
  step configure && step build && echo "src/producer.cpp:12:3: error: 'fill' was not declared" &&
    for i in $(seq 50); do echo "[ $i%] Building CXX object unrelated_$i.o"; done && false
}

{
  run_leg good "$work/logs/good.log" passing
  run_leg tests "$work/logs/tests.log" failing_test
  run_leg compile "$work/logs/compile.log" failing_build
  skip_legs "far near" "no tools" "install them"
  finish_legs
} >"$work/out" 2>&1
status=$?
[ $status -ne 0 ] || fail "the run succeeded with two failed legs"
end=$(tail -n 40 "$work/out")
expect() { grep -qF -- "$1" <<<"$end" || fail "the last 40 lines lack: $1"; }
expect "good       passed, 3 tests"
expect "tests      FAILED, 1 of 61 tests failed"
expect "compile    FAILED in the build step"
expect "far        skipped (no tools)"
expect "case_broken: expected 1024 samples, got 1000"
expect "61 - case_broken (Failed)"
expect "error: 'fill' was not declared"
grep -q 'unrelated_20\.o' <<<"$end" && fail "the failing part of a long log is not shortened"
grep -q 'case_1 \.' <<<"$end" && fail "the passing tests' lines are shown"
grep -q "^--- step: test" "$work/logs/tests.log" || fail "a leg's log lacks its steps"
[ $failures -eq 0 ] || { cat "$work/out"; exit 1; }
echo "test legs: outcomes, failing parts and the exit status as expected"
