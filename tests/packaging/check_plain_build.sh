#!/usr/bin/env bash
# The plain route (cmake -B build/main && cmake --build build/main) as a machine with only the compiler,
# CMake and the monitor's header libraries sees it: GoogleTest and Google Benchmark hidden, it
# must configure without adding the tests, the benchmark or the examples, nor look for Relacy,
# must include the monitor, and must build the library.
# Usage: check_plain_build.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
source "$source/scripts/jobs.sh"

fail() {
  echo "FAIL: $1"
  exit 1
}

# Configure and build show only their errors (standard error), should they fail.
cmake --no-warn-unused-cli -S "$source" -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null ||
  fail "the plain configure needs more than the compiler and CMake"
for folder in tests bench examples; do
  [ ! -e "$build/$folder" ] || fail "the plain route adds $folder/, which only the presets ask for"
done
! grep -q '^RELACY_INCLUDE_DIR' "$build/CMakeCache.txt" || fail "the plain route looks for Relacy"
[ -e "$build/monitor" ] || fail "the plain route leaves out the monitor"
cmake --build "$build" --target sineblocks -j "$jobs" >/dev/null ||
  fail "the plain route does not build the library"
echo "plain route: configured without the test tools, library built"
