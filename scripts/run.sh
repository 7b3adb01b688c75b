#!/usr/bin/env bash
# The main job: builds the library and sineblocks-monitor (only those), and runs the monitor
# against the library for a few seconds; it ends with "ok" when every block arrived right.
# Arguments go to the monitor (see: sineblocks-monitor --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)" --target sineblocks-monitor
build/release/sineblocks-monitor "$@"
