#!/usr/bin/env bash
# Builds the Python wheel that carries the native library, offline, with Debian's setuptools and
# wheel: sineblocks-VERSION-py3-none-manylinux_2_X_ARCH.whl into OUT_DIR, and prints a line for it.
# The library is built for the wheel alone, in BUILD_DIR (build/wheel unless given), with
# libstdc++ linked in: installed by pip on another system, it needs only libc, libm, libgcc_s and
# the loader, and setup.py tags it with the newest glibc symbol version it uses.
# Usage: build-wheel.sh OUT_DIR [BUILD_DIR]
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
shown=${1%/} # OUT_DIR as given, for the line printed
out=$(realpath -m "$1")
build=$(realpath -m "${2:-$source/build/wheel}")
source "$source/scripts/jobs.sh"
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSINEBLOCKS_WERROR=ON \
  -DSINEBLOCKS_BUILD_TESTS=OFF -DSINEBLOCKS_BUILD_BENCHMARKS=OFF -DSINEBLOCKS_BUILD_EXAMPLES=OFF \
  -DCMAKE_SHARED_LINKER_FLAGS=-static-libstdc++ >/dev/null
cmake --build "$build" -j "$jobs" --target sineblocks >/dev/null
name=libsineblocks.so.1 # the SONAME, not the file its link names

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, since setuptools writes into the folder it builds; the tests stay out of the wheel.
cp -r "$source/python" "$work/python"
# The header beside it, as in the source tree: it states the version.
mkdir "$work/include" && cp "$source/include/sineblocks.h" "$work/include/"
rm -rf "$work/python/tests" "$work/python/build" "$work/python"/*.egg-info
# Found there by setuptools, the licence goes into the wheel's metadata folder.
cp "$source/LICENSE" "$work/python/"
cp "$(realpath "$build/$name")" "$work/python/sineblocks/$name"
strip --strip-unneeded "$work/python/sineblocks/$name"
/usr/bin/python3 -m pip wheel --no-build-isolation --no-deps --no-index -q -w "$work/wheel" \
  "$work/python"
mkdir -p "$out"
for wheel in "$work/wheel"/*.whl; do
  mv "$wheel" "$out/" && echo "made $shown/$(basename "$wheel")"
done
