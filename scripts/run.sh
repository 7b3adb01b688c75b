#!/usr/bin/env bash
# The main job: installs what it needs (the compiler, CMake and the monitor's header libraries),
# builds the library and sineblocks-monitor by the plain CMake route in build/main (no tests, no
# benchmark), and runs the monitor against the library for a few seconds; it ends with "ok" when
# every block arrived right. Arguments go to the monitor (see: sineblocks-monitor --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --main
cmake -S . -B build/main >/dev/null
cmake --build build/main -j "$(nproc)" --target sineblocks-monitor
build/main/sineblocks-monitor "$@"
