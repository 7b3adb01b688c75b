#!/usr/bin/env bash
# The main job: installs what it needs (the compiler, CMake and the monitor's header libraries),
# builds the library and sineblocks-monitor (with its man page, where help2man is) by the plain
# CMake route in build/main (no tests, no benchmark), so that `cmake --install build/main` installs
# the tree it leaves, and runs the monitor against the library for a few seconds; it ends with "ok"
# when every block arrived right. Arguments go to the monitor (see: sineblocks-monitor --help).
# Standard output is the monitor's alone, so that `run.sh --json` can be piped to a JSON reader:
# the installer writes to standard error, the build to build/main/build.log, whose end goes to
# standard error when the build fails. SINEBLOCKS_BUILD_DIR names another folder than build/main;
# a folder configured before is built as it stands (CMake configures it again when its lists
# change).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SINEBLOCKS_BUILD_DIR:-build/main}
log=$build/build.log
source scripts/jobs.sh
bash scripts/install-deps.sh --main >&2

build_steps() {
  if [ ! -e "$build/CMakeCache.txt" ]; then
    # A cache left by a failed configure would make the next run skip it.
    cmake -S . -B "$build" || {
      rm -f "$build/CMakeCache.txt"
      return 1
    }
  fi
  cmake --build "$build" -j "$jobs" --target sineblocks_tools
}

mkdir -p "$build"
echo "building the library and sineblocks-monitor in $build (output in $log)" >&2
if ! build_steps >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "run.sh: the build failed; its whole output is in $log" >&2
  exit 1
fi
exec "$build/sineblocks-monitor" "$@"
