#!/usr/bin/env bash
# Builds the Python source distribution, offline, with Debian's setuptools:
# sineblocks-VERSION.tar.gz into OUT_DIR, and prints a line for it. Beside the module it carries,
# in library/, what CMake's library-only build reads: pip builds the library there when it
# installs the package (python/setup.py), with that system's compiler and CMake, for the systems
# whose glibc is older than the wheel's tag.
# Usage: build-sdist.sh OUT_DIR
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
shown=${1%/} # OUT_DIR as given, for the line printed
out=$(realpath -m "$1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, since setuptools writes into the folder it builds; the tests stay out, as from the wheel.
cp -r "$source/python" "$work/python"
rm -rf "$work/python/tests" "$work/python/build" "$work/python"/*.egg-info \
  "$work/python/sineblocks"/{_built_version.py,libsineblocks.so.*,sineblocks.dll}
find "$work/python" -name __pycache__ -prune -exec rm -rf {} +
cp "$source/LICENSE" "$work/python/"
# What the top-level CMakeLists.txt reads when only the library is built: its CMake files, the
# header, the sources with the list of entry points, the Debian changelog, and README.md and
# LICENSE, which it installs.
library=$work/python/library
mkdir -p "$library/cmake" "$library/packaging"
cp -r "$source"/{CMakeLists.txt,README.md,LICENSE,include,src} "$library/"
cp "$source"/cmake/{compile_options,entry_points,install,debian_package}.cmake \
  "$source"/cmake/*.in "$library/cmake/"
cp -r "$source/packaging/debian" "$library/packaging/"
echo "graft library" >"$work/python/MANIFEST.in"
(cd "$work/python" && /usr/bin/python3 -c \
  'import sys; from setuptools import build_meta; build_meta.build_sdist(sys.argv[1])' \
  "$work/sdist" >"$work/log" 2>&1) || { cat "$work/log" >&2; exit 1; }
mkdir -p "$out"
for sdist in "$work/sdist"/*.tar.gz; do
  mv "$sdist" "$out/" && echo "made $shown/$(basename "$sdist")"
done
