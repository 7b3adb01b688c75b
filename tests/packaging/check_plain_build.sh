#!/usr/bin/env bash
# The plain route (cmake -B build/main && cmake --build build/main) as a machine with only the compiler,
# CMake and the monitor's header libraries sees it: GoogleTest and Google Benchmark hidden, it
# must configure without adding the tests, the benchmark or the examples, nor look for Relacy,
# must include the monitor, and must build the library. A tree built in part (the library alone)
# must refuse to install, saying what to build, before it installs anything; the tree the main
# job then leaves in the same folder (scripts/run.sh) must install whole: the monitor, and its man
# page where help2man is.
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

if refused=$(cmake --install "$build" --prefix "$work/part" 2>&1); then
  fail "a tree without the monitor installed: $(find "$work/part" -type f | paste -sd ' ')"
fi
grep -qF "build it first: cmake --build $build" <<<"$(tr -s ' \n' ' ' <<<"$refused")" ||
  fail "the refused install does not say what to build: $refused"
[ -z "$(find "$work/part" -type f 2>/dev/null)" ] ||
  fail "the refused install left: $(find "$work/part" -type f | paste -sd ' ')"

ran=$(SINEBLOCKS_BUILD_DIR=$build bash "$source/scripts/run.sh" --duration 200ms --quiet 2>&1) ||
  fail "the main job failed in the plain route's folder: $ran"
cmake --install "$build" --prefix "$work/prefix" >/dev/null ||
  fail "the main job's tree does not install"
installed=(bin/sineblocks-monitor)
grep -q '^SINEBLOCKS_HELP2MAN:FILEPATH=/' "$build/CMakeCache.txt" &&
  installed+=(share/man/man1/sineblocks-monitor.1.gz)
for file in "${installed[@]}"; do
  [ -f "$work/prefix/$file" ] || fail "the main job's tree installed no $file"
done
echo "plain route: configured without the test tools, library built; a part refused, the main" \
  "job's tree installed"
