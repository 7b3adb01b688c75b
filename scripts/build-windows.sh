#!/usr/bin/env bash
# Cross-builds the 32-bit and the 64-bit Windows DLL and puts each, with its import libraries, the
# public headers, the CMake package and sineblocks-monitor.exe, into out/windows/win32 and
# out/windows/win64 (or under the folder given). scripts/package.sh zips these same builds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
# Once per command: package.sh, which calls this, installed them already and says so.
[ -n "${SINEBLOCKS_DEPS_CHECKED:-}" ] || bash scripts/install-deps.sh --windows
out=${1:-out/windows}
for leg in windows:win32 windows64:win64; do
  preset=${leg%%:*}
  folder=$out/${leg#*:}
  # A build folder of its own: the test command's folder keeps its tests.
  cmake --preset "$preset" -B "build/$preset-dist" -DSINEBLOCKS_BUILD_TESTS=OFF >/dev/null
  cmake --build "build/$preset-dist" -j "$jobs"
  cmake --install "build/$preset-dist" --prefix "$folder" >/dev/null
  echo "built into $folder:"
  (cd "$folder" && find . -type f | sort)
done
