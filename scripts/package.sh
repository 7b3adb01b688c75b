#!/usr/bin/env bash
# Makes every package a user would install into dist/: the three Debian packages
# (libsineblocks1, libsineblocks-dev, sineblocks-tools), a zip per Windows architecture
# (sineblocks-VERSION-win32.zip, -win64.zip) and the Python wheel that carries the library.
# Each comes from a build folder of its own under build/, so the test command's are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --windows
rm -rf dist
mkdir -p dist

bash scripts/build-debs.sh dist build/debian

# The Windows builds of scripts/build-windows.sh (build/windows-dist, build/windows64-dist), zipped.
bash scripts/build-windows.sh >/dev/null
for preset in windows windows64; do
  (cd "build/$preset-dist" && cpack -G ZIP -B cpack >/dev/null && mv cpack/*.zip ../../dist/)
done

bash scripts/build-wheel.sh build/debian/libsineblocks.so.1 dist

echo "dist/:"
ls -1 dist
