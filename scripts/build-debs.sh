#!/usr/bin/env bash
# Builds the three Debian packages (libsineblocks1, libsineblocks-dev, sineblocks-tools) into
# OUT_DIR, from a build of the library and the monitor alone in BUILD_DIR, configured for /usr so
# that the library lands in the multiarch folder.
# Usage: build-debs.sh OUT_DIR [BUILD_DIR]
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
build=$(realpath -m "${2:-$source/build/debian}")
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSINEBLOCKS_WERROR=ON -DSINEBLOCKS_BUILD_TESTS=OFF -DSINEBLOCKS_BUILD_BENCHMARKS=OFF \
  -DSINEBLOCKS_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
# The symbols file must list exactly what the library exports (-c4: nothing missing, nothing new);
# CPack ships it without looking.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
dpkg-gensymbols -c4 -plibsineblocks1 -v"$version" -e"$build/libsineblocks.so.$version" \
  -I"$source/packaging/debian/symbols" -O/dev/null
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$build/cpack" >/dev/null)
mv "$build"/cpack/*.deb "$out/"
