#!/usr/bin/env bash
# Builds and runs every test: the optimised build, then the same suite under ThreadSanitizer and
# under AddressSanitizer with UndefinedBehaviorSanitizer, all with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
for preset in release tsan asan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "build/$preset" -j "$jobs" --output-on-failure
done
