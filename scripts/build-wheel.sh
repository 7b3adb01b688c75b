#!/usr/bin/env bash
# Builds the Python wheel that carries the native library, offline, with Debian's setuptools and
# wheel: sineblocks-VERSION-py3-none-PLATFORM.whl into OUT_DIR.
# Usage: build-wheel.sh LIBRARY OUT_DIR
set -euo pipefail
library=$(realpath "$1")
name=$(basename "$1") # libsineblocks.so.1, not the file its link names
out=$(realpath -m "$2")
python=$(cd "$(dirname "$0")/../python" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, since setuptools writes into the folder it builds; the tests stay out of the wheel.
cp -r "$python" "$work/python"
# The header beside it, as in the source tree: it states the version.
mkdir "$work/include" && cp "$python/../include/sineblocks.h" "$work/include/"
rm -rf "$work/python/tests" "$work/python/build" "$work/python"/*.egg-info
cp "$library" "$work/python/sineblocks/$name"
strip --strip-unneeded "$work/python/sineblocks/$name"
mkdir -p "$out"
/usr/bin/python3 -m pip wheel --no-build-isolation --no-deps --no-index -q -w "$out" "$work/python"
