#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL and puts sineblocks.dll, its import library, the public
# headers and sineblocks-monitor.exe into out/windows (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --windows
out=${1:-out/windows}
cmake --preset windows -DSINEBLOCKS_BUILD_TESTS=OFF >/dev/null
cmake --build build/windows -j "$(nproc)"
cmake --install build/windows --prefix "$out" >/dev/null
echo "built into $out:"
(cd "$out" && find . -type f | sort)
