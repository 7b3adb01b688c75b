#!/usr/bin/env bash
# Builds the library and runs the example host against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)"
build/release/examples/minimal_host build/release/libsineblocks.so
