#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds two hosts against the installed tree only,
# one through the CMake package and one through pkg-config, and a third that adds the source tree
# with add_subdirectory; each must pass its first-block check. The CMake routes also build a host
# on sineblocks::host, which loads the library and must find its header's version there; the
# pkg-config route, the example that links the library, and it must give plain paths, and the
# installed tree moved elsewhere its new ones under --define-prefix. The installed monitor must
# find the installed library by itself. A parent project installs nothing of ours unless it sets
# SINEBLOCKS_INSTALL.
# Usage: check_consumers.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$source/scripts/jobs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name 'libsineblocks.so' | head -n 1)")

echo "--- the installed monitor"
# From its own folder, with no LD_LIBRARY_PATH and no RUNPATH; --version names the file loaded.
monitor=$work/prefix/bin/sineblocks-monitor
summary=$(env -u LD_LIBRARY_PATH "$monitor" --period 5ms --duration 300ms --quiet 2>&1) || true
tail -n 1 <<<"$summary" | grep -qx ok || { echo "FAIL: the installed monitor: $summary"; exit 1; }
versions=$(env -u LD_LIBRARY_PATH "$monitor" --version 2>&1) || true
grep -qx "library [0-9.]* ($(realpath "$libdir")/libsineblocks\.so\.1)" <<<"$versions" ||
  { echo "FAIL: the installed monitor's --version: $versions"; exit 1; }

echo "--- find_package"
cmake -S "$here/find_package_consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/first_block"
"$work/cmake/host_version"

echo "--- pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# The prefix's own folders, plainly: no lib/pkgconfig/../.. to resolve, no doubled slash.
flags=$(pkg-config --cflags --libs sineblocks | xargs)
[ "$flags" = "-I$work/prefix/include -L$libdir -lsineblocks" ] ||
  { echo "FAIL: pkg-config gives: $flags"; exit 1; }
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/first_block_pc" "$here/first_block.c" \
  $(pkg-config --cflags --libs sineblocks) -lm -Wl,-rpath,"$(pkg-config --variable=libdir sineblocks)"
"$work/first_block_pc"
# The example that links the library, built as its comment says.
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wpedantic -Werror -o "$work/linked_host" "$source/examples/linked_host.c" \
  $(pkg-config --cflags --libs sineblocks) -Wl,-rpath,"$(pkg-config --variable=libdir sineblocks)"
"$work/linked_host" >/dev/null
runpath=$(readelf -dW "$work/first_block_pc" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
[ "$runpath" = "$libdir" ] || { echo "FAIL: the host's RUNPATH is $runpath, not $libdir"; exit 1; }
# A tree moved elsewhere: pkg-config --define-prefix takes the prefix from where the .pc file is.
cp -a "$work/prefix" "$work/moved"
moved_libdir=$work/moved/${libdir#"$work/prefix/"}
moved=$(PKG_CONFIG_PATH=$moved_libdir/pkgconfig pkg-config --define-prefix --cflags --libs \
  sineblocks | xargs)
[ "$moved" = "-I$work/moved/include -L$moved_libdir -lsineblocks" ] ||
  { echo "FAIL: pkg-config --define-prefix on the moved tree gives: $moved"; exit 1; }

echo "--- add_subdirectory"
cmake -S "$here/subdirectory_consumer" -B "$work/subdirectory" -DSINEBLOCKS_SOURCE_DIR="$source" \
  >/dev/null
cmake --build "$work/subdirectory" -j "$jobs" >/dev/null
[ ! -e "$work/subdirectory/sineblocks/tests" ] || { echo "FAIL: tests built as a subproject"; exit 1; }
"$work/subdirectory/first_block"
"$work/subdirectory/host_version"
cmake --install "$work/subdirectory" --prefix "$work/parent" >/dev/null
[ -z "$(find "$work/parent" -type f 2>/dev/null)" ] ||
  { echo "FAIL: the parent project installed ours:"; find "$work/parent" -type f; exit 1; }
cmake "$work/subdirectory" -DSINEBLOCKS_INSTALL=ON >/dev/null
cmake --install "$work/subdirectory" --prefix "$work/parent" >/dev/null
[ -n "$(find "$work/parent" -name 'libsineblocks.so.*')" ] ||
  { echo "FAIL: SINEBLOCKS_INSTALL=ON installed no library"; exit 1; }
